/* zuOutputPlugin.h: the output plug-in record, a static table of descriptors and operations that
 * a host obtains from zuGetPluginRec and through which it creates instances and writes files. */
#ifndef ZU_OUTPUT_PLUGIN_H
#define ZU_OUTPUT_PLUGIN_H

#include "zuDefs.h"
#include "zuOption.h"
#include "zuPlugin.h"
#include "zuWave.h"

ZU_BEGIN_DECLS

/* One output plug-in. A NULL slot is an operation the plug-in does not offer; a host must not
 * call it. Every operation but init, free, init_instance and is_supported takes first the
 * instance pointer that init_instance returned. Order of use: init; per file init_instance, the
 * setters, open, write..., close, free_instance; finally free. The host owns the option sets it
 * gets from init_options and frees them with free_options before it frees their instance. */
typedef struct _zuOutputPluginRec {
    void *host_data;
    void *user_data;
    zuPluginType type;
    const char *plugin_id;
    long version_id;
    int priority;
    unsigned long caps;
    zuBool (*init)(const char *lang);
    zuBool (*free)(void);
    const char *description;
    const char *information;
    void *(*init_instance)(const char *lang);
    zuBool (*free_instance)(void *instance);
    zuOptions (*init_options)(void *instance, const char *lang);
    zuBool (*free_options)(void *instance, zuOptions options);
    zuPluginDeviceType device_type;
    const char **file_type_list;   /* NULL-terminated */
    const char **file_desc_list;   /* NULL-terminated */
    const char **file_filter_list; /* NULL-terminated */
    zuBool (*is_supported)(const char *filename);
    zuBool (*set_file_type)(void *instance, int index);
    int (*get_file_type)(void *instance);
    unsigned long song_info_mask; /* the zuSongInfo fields the plug-in uses */
    zuBool (*set_song_info)(void *instance, zuSongInfo *song_info);
    zuBool (*get_song_info)(void *instance, zuSongInfo *song_info);
    const char *(*get_best_suffix)(void *instance);
    zuBool (*get_num_device)(void *instance, int *num_device);
    const char *(*get_device_name)(void *instance, int index);
    zuBool (*select_device)(void *instance, int index);
    zuBool (*set_buffer_size)(void *instance, int buffer_size);
    zuBool (*get_buffer_size)(void *instance, int *buffer_size);
    zuBool (*set_volume)(void *instance, int channel, int volume);
    zuBool (*get_volume)(void *instance, int channel, int *volume);
    zuBool (*set_sample_bit)(void *instance, int samp_bit);
    zuBool (*get_sample_bit)(void *instance, int *samp_bit);
    zuBool (*set_channel)(void *instance, int num_channel);
    zuBool (*get_channel)(void *instance, int *num_channel);
    zuBool (*set_sample_rate)(void *instance, double samp_rate);
    zuBool (*get_sample_rate)(void *instance, double *samp_rate);
    zuBool (*set_other_info)(void *instance, const char *id, char *data);
    zuBool (*get_other_info)(void *instance, const char *id, char *data);
    zuPluginError (*open)(void *instance, const char *filename, const char *mode);
    zuBool (*close)(void *instance);
    zuPluginState (*get_state)(void *instance);
    long (*get_current_pos)(void *instance);
    zuBool (*stop)(void *instance);
    zuBool (*pause)(void *instance);
    zuBool (*restart)(void *instance);
    /* length counts single samples over all channels, interleaved; the sample layout follows the
     * sample bits that were set (see the plug-in's documentation). */
    long (*write)(void *instance, char *data, long length);
    zuBool (*flush)(void *instance);
    zuBool (*set_total_length)(void *instance, long length);
} zuOutputPluginRec;

/* The shape of zuGetPluginRec, for hosts that look it up with dlsym. */
typedef zuOutputPluginRec *(*zuGetPluginRecFunc)(void);

/* The plug-in's record: always the same address, valid while the module is loaded. */
ZU_API zuOutputPluginRec *zuGetPluginRec(void);

ZU_END_DECLS

#endif /* ZU_OUTPUT_PLUGIN_H */
