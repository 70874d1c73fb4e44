// option_internal.h: what the option sources share among themselves: the conversion with its
// initial-assignment flag, the reader of a label's key, defaults and the 192-byte value buffer.
#ifndef ZU_OPTION_INTERNAL_H
#define ZU_OPTION_INTERNAL_H

#include "zuOption.h"

namespace zu_detail {

// Size of the buffers that hold one value text, label field or formatted short text.
constexpr int kOptionTextSize = 192;

// Text for a "%s" of a debug line; never NULL.
inline const char *orNull(const char *s) { return s != nullptr ? s : "(null)"; }

// The base code of a type: the low 8 bits.
inline int baseType(zuOptionType type) { return type & 0xff; }

// Converts value into the option. With init_flag a ZU_TYPE_STRING variable is overwritten without
// freeing what it held (defaults); without it the previous string is freed first.
int convertOptionValue(zuOption *option, const char *value, zuBool init_flag);

// Field 0 of the option's label into key (kOptionTextSize bytes, at most 191 characters).
// False, with key empty, for a NULL option or a NULL or empty label.
bool optionKey(const zuOption *option, char key[kOptionTextSize]);

// Every option of the table receives its default, in table order.
void applyDefaults(int num_option, zuOption *option_list);

// Lays the setup file `filename` over the set, as zuReadSetup does but without putting the global
// setup file in place of a file of the same base name. False when it cannot be opened.
bool readSetupFile(const char *filename, zuOptions options);

}  // namespace zu_detail

#endif  // ZU_OPTION_INTERNAL_H
