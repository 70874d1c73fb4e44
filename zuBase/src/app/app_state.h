// app_state.h: what the file and application sources share about the Android directory values.
// Private to zuBase; nothing here is exported.
#ifndef ZU_APP_STATE_H
#define ZU_APP_STATE_H

namespace zu_detail {

// True once zuUpdateDirectoryAndroid has asked a Java environment (always true on Android,
// where the directories can only come from there).
bool appAndroidUpdated();
void appMarkAndroidUpdated();

// Off Android and before the update: gives every directory value that is still NULL its
// desktop stand-in (from HOME, the user-dirs file and the module's own location). Runs once;
// does nothing on Android or after the update.
void appFillDesktopDirs();

// Replaces a directory value (freeing the old one) with a copy of text (NULL for NULL).
void appReplace(char *&slot, const char *text);

}  // namespace zu_detail

#endif  // ZU_APP_STATE_H
