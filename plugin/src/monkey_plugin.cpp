// The Monkey's Audio output plug-in: its entry points, its record and every operation in it
// (instance, parameters, option, open, write, close). Sample packing and the tag are elsewhere.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "MACLib.h"
#include "monkey_instance.h"
#include "monkey_output.h"
#include "zuBase.h"
#include "zuMemory.h"
#include "zuOption.h"
#include "zuOutputPlugin.h"
#include "zuPlugin.h"
#include "zuString.h"
#include "zuWave.h"

namespace {

using Instance = zuMonkeyPluginInstance;

constexpr long kDefaultBufferSize = 2048;
constexpr int kDefaultThreads = 4;

const char *zu_monkey_file_type_list[] = {"MONKEY", nullptr};
const char *zu_monkey_file_desc_list[] = {"Monkey's Audio", nullptr};
const char *zu_monkey_file_filter_list[] = {"*.ape", nullptr};

const char kMonkeyInformation[] =
    "Monkey's Audio Output Plugin Version 0.4\n"
    "Copyright (C) the zuPlugin developers. All rights reserved.\n"
    "Based on the Monkey's Audio SDK (see the developer pages at https://www.monkeysaudio.com/developers.html)\n"
    "Monkey's Audio website: https://www.monkeysaudio.com/";

Instance *asInstance(void *instance) { return static_cast<Instance *>(instance); }

void updateBufferLayout(Instance *p) {
    p->buffer_samp_byte = static_cast<int>(p->samp_bit / 8);
    p->buffer_length = p->buffer_size / p->buffer_samp_byte;
}

// ---- Record-level operations ---------------------------------------------------------------

zuBool zuInitPluginMonkey(const char *lang) { return ZU_TRUE; }

zuBool zuFreePluginMonkey(void) { return ZU_TRUE; }

zuBool zuIsSupportedByPluginMonkey(const char *filename) {
    if (filename == nullptr) return ZU_FALSE;
    const char *dot = std::strrchr(filename, '.');
    if (dot == nullptr) return ZU_FALSE;
    return zuStrCaseCmp(dot, ".ape") == 0 ? ZU_TRUE : ZU_FALSE;
}

zuBool zuSetPluginFileTypeMonkey(void *instance, int index) { return ZU_TRUE; }

int zuGetPluginFileTypeMonkey(void *instance) { return 0; }

const char *zuGetPluginBestSuffixMonkey(void *instance) { return ".ape"; }

zuBool zuSetPluginOtherInfoMonkey(void *instance, const char *id, char *data) { return ZU_FALSE; }

zuBool zuGetPluginOtherInfoMonkey(void *instance, const char *id, char *data) { return ZU_FALSE; }

// ---- Encoding: open, write, close ------------------------------------------------------------

// Threads the encoder compresses frames on: ZU_MONKEY_THREADS when it is a whole number from 1
// (no worker threads) up, else up to kDefaultThreads, never more than the CPUs online.
int encoderThreads() {
    const char *v = std::getenv("ZU_MONKEY_THREADS");
    if (v != nullptr && *v != '\0') {
        char *end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (*end == '\0' && n >= 1) return n > APE::IAPECompress::kMaxThreads ? APE::IAPECompress::kMaxThreads : int(n);
        zuDebug(1, "zuOpenPluginMonkey", "Ignoring ZU_MONKEY_THREADS=%s (not a whole number from 1).\n", v);
    }
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    if (cpus < 1) return 1;
    return cpus < kDefaultThreads ? int(cpus) : kDefaultThreads;
}

// The samples (over all channels) in the complete frames of the file the encoder wrote.
long long samplesInFile(const Instance *p) {
    return static_cast<long long>(p->pAPECompress->GetFileBlocks()) * p->num_channel;
}

// Finishes the open file: encoder finished and released, then the tag, then the file takes its
// name. Returns false when the file could not be completed (encoder, tag or naming failure). An
// idle instance gives true.
bool finishFile(Instance *p) {
    if (p->pAPECompress == nullptr) return true;
    bool ok = true;
    // A trailing partial block is not audio: the encoder drops it, and says so here.
    const long partial = p->num_channel > 0 ? p->current_pos % p->num_channel : 0;
    if (partial != 0)
        zuDebug(10, "zuClosePluginMonkey", "%s: the last %ld samples do not fill a block of %d channels; dropped.\n",
                p->filename, partial, p->num_channel);
    try {
        const int rc = p->pAPECompress->Finish(nullptr, 0, 0);
        if (rc != 0) {
            zuDebug(1, "zuClosePluginMonkey", "Error finishing encoder.\n");
            zuDebug(1, "zuClosePluginMonkey", "%s: %s; the file holds %lld samples in complete frames.\n",
                    p->filename, APE::GetErrorText(rc), samplesInFile(p));
            ok = false;
        }
    } catch (...) {
        zuDebug(1, "zuClosePluginMonkey", "Error finishing encoder.\n");
        ok = false;
    }
    // After a failure the encoder keeps a file only when it holds complete frames.
    const bool has_file = ok || p->pAPECompress->GetFileBlocks() > 0;
    delete p->pAPECompress;
    p->total_length = p->current_pos;
    p->pAPECompress = nullptr;
    p->current_pos = 0;
    zu_detail::StagedOutput *out = p->output;
    p->output = nullptr;
    if (has_file && out != nullptr) {
        try {
            if (!zu_detail::writeMonkeyTag(out->path().c_str(), p->filename, p->song_info)) ok = false;
        } catch (...) {
            zuDebug(1, "zuClosePluginMonkey", "Cannot write the tag of %s.\n", p->filename);
            ok = false;
        }
        bool kept_old = false;
        try {
            std::string why;
            if (!out->commit(ok, &why, &kept_old)) {
                zuDebug(1, "zuClosePluginMonkey", "%s: %s.\n", p->filename, why.c_str());
                ok = false;
            }
        } catch (...) {
            zuDebug(1, "zuClosePluginMonkey", "%s: cannot give the new file its name.\n", p->filename);
            ok = false;
        }
        if (kept_old) zuDebug(1, "zuClosePluginMonkey", "%s: the file that was there is kept as it was.\n", p->filename);
    }
    delete out;  // drops whatever was not given the name
    return ok;
}

zuPluginError zuOpenPluginMonkey(void *instance, const char *filename, const char *mode) {
    Instance *p = asInstance(instance);
    if (p == nullptr || filename == nullptr || filename[0] == '\0') return -2;
    // A file still being encoded is completed first, so that it is never left truncated.
    if (p->pAPECompress != nullptr) finishFile(p);
    // The name must survive unchanged as the instance's copy (the name the finished file takes
    // and the debug lines use); a name that does not fit, or is not UTF-8, is refused rather
    // than cut, which would make a different file.
    wchar_t wide_name[zu_detail::kMonkeyWideNameSize];
    if (std::strlen(filename) >= sizeof p->filename ||
        !zu_detail::utf8ToWide(filename, wide_name, zu_detail::kMonkeyWideNameSize)) {
        zuDebug(1, "zuOpenPluginMonkey", "Invalid file name.\n");
        return -2;
    }
    // The format holds 1 to 32 channels; a count below 1 describes no audio.
    if (p->num_channel < 1) {
        zuDebug(1, "zuOpenPluginMonkey", "%s: %d channels; a file holds 1 to 32.\n", filename, p->num_channel);
        return -2;
    }
    // The new file is written aside and replaces an existing one only once it is complete.
    zu_detail::StagedOutput *out = new (std::nothrow) zu_detail::StagedOutput;
    if (out == nullptr) return -2;
    std::vector<wchar_t> staged_name;
    try {
        std::string why;
        if (!out->create(filename, &why)) {
            zuDebug(1, "zuOpenPluginMonkey", "%s: %s.\n", filename, why.c_str());
            delete out;
            return -2;
        }
        staged_name.resize(out->path().size() + 1);
    } catch (...) {
        delete out;
        return -2;
    }
    if (!zu_detail::utf8ToWide(out->path().c_str(), staged_name.data(), staged_name.size())) {
        zuDebug(1, "zuOpenPluginMonkey", "Invalid file name.\n");
        delete out;
        return -2;
    }
    p->pAPECompress = APE::CreateIAPECompress(nullptr);
    if (p->pAPECompress == nullptr) {
        delete out;
        return -2;
    }
    p->pAPECompress->SetNumberOfThreads(encoderThreads());
    const bool is_float = p->samp_bit == 33;
    APE::WAVEFORMATEX wfe;
    APE::FillWaveFormatEx(&wfe, is_float ? 3 : 1, static_cast<int>(p->samp_rate),
                          is_float ? 32 : static_cast<int>(p->samp_bit), p->num_channel);
    // Decoders make up an integer WAV header for a file without one: floating point stores its
    // own (format tag 3), whose sizes the encoder fills in at the end.
    uint8_t wav_header[zu_detail::kFloatWavHeaderBytes];
    if (is_float) zu_detail::floatWavHeader(wfe, wav_header);
    int started;
    try {
        started = is_float ? p->pAPECompress->Start(staged_name.data(), &wfe, true, -1, p->compression_level * 1000,
                                                    wav_header, sizeof wav_header,
                                                    APE::APE_OPTION_FILL_WAV_HEADER_SIZES)
                           : p->pAPECompress->Start(staged_name.data(), &wfe, false, -1,
                                                    p->compression_level * 1000, nullptr, -1, 0);
    } catch (...) {
        started = -1;
    }
    if (started != 0) {
        zuDebug(1, "zuOpenPluginMonkey", "Error starting encoder.\n");
        if (started != -1)
            zuDebug(1, "zuOpenPluginMonkey", "%s: %s (%d channels, %d bits).\n", filename, APE::GetErrorText(started),
                    p->num_channel, is_float ? 32 : static_cast<int>(p->samp_bit));
        delete p->pAPECompress;
        p->pAPECompress = nullptr;
        delete out;  // nothing is left of the new file; an existing one is untouched
        return -2;
    }
    p->output = out;
    p->current_pos = 0;
    zuStrCopy(p->filename, sizeof p->filename, filename);
    updateBufferLayout(p);
    return 1;
}

// Counts samples handed to the encoder; saturates rather than wrapping on very long files.
void advancePosition(Instance *p, long samples) {
    p->current_pos = (p->current_pos > LONG_MAX - samples) ? LONG_MAX : p->current_pos + samples;
}

// The debug lines of a refused AddData: the fixed one, then the cause.
long addDataFailed(const Instance *p, int rc) {
    zuDebug(1, "zuWritePluginMonkey", "Error AddData.\n");
    zuDebug(1, "zuWritePluginMonkey", "%s: %s.\n", p->filename, APE::GetErrorText(rc));
    return -1;
}

long writeSamples(Instance *p, const char *data, long length) {
    const long bytes_per_sample = p->samp_bit / 8;
    if (p->samp_bit == 16 || p->samp_bit == 32) {
        // No buffer that long exists; the byte count must not overflow on the way.
        if (length > INT64_MAX / bytes_per_sample) return addDataFailed(p, APE::ERROR_INVALID_PARAMETER);
        const int64_t bytes = static_cast<int64_t>(bytes_per_sample) * length;
        const int rc = p->pAPECompress->AddData(reinterpret_cast<const unsigned char *>(data), bytes);
        if (rc != 0) return addDataFailed(p, rc);
        advancePosition(p, length);
        return length;
    }
    // 24-bit words go to the encoder as they are (it packs them as it copies them), doubles are
    // converted through the staging buffer; both chunk by chunk.
    const size_t in_step = (p->samp_bit == 24) ? 4 : sizeof(double);
    long remaining = length;
    long chunk = (p->buffer_length < remaining) ? p->buffer_length : remaining;
    while (remaining > 0) {
        int rc;
        if (p->samp_bit == 24) {
            rc = p->pAPECompress->AddData24(data, static_cast<int64_t>(chunk));
        } else {
            zu_detail::packSamplesFloat(data, static_cast<size_t>(chunk), p->buffer);
            rc = p->pAPECompress->AddData(p->buffer, static_cast<int64_t>(chunk) * bytes_per_sample);
        }
        if (rc != 0) return addDataFailed(p, rc);
        advancePosition(p, chunk);
        data += static_cast<size_t>(chunk) * in_step;
        remaining -= chunk;
        chunk = (remaining < p->buffer_length) ? remaining : p->buffer_length;
    }
    return length;
}

long zuWritePluginMonkey(void *instance, char *data, long length) {
    Instance *p = asInstance(instance);
    if (p == nullptr || p->pAPECompress == nullptr) return -1;  // nothing open: touch nothing
    if (length < 1) return length;
    if (data == nullptr) {
        zuDebug(1, "zuWritePluginMonkey", "Error AddData.\n");
        return -1;
    }
    try {
        return writeSamples(p, data, length);
    } catch (...) {
        zuDebug(1, "zuWritePluginMonkey", "Error AddData.\n");
        return -1;
    }
}

zuBool zuClosePluginMonkey(void *instance) {
    Instance *p = asInstance(instance);
    if (p == nullptr) return ZU_TRUE;
    return finishFile(p) ? ZU_TRUE : ZU_FALSE;
}

zuPluginState zuGetPluginStateMonkey(void *instance) {
    const Instance *p = asInstance(instance);
    return (p != nullptr && p->current_pos > 0) ? ZU_PLUGIN_STATE_START : ZU_PLUGIN_STATE_STOP;
}

long zuGetPluginCurrentPositionMonkey(void *instance) {
    const Instance *p = asInstance(instance);
    return p != nullptr ? p->current_pos : 0;
}

zuBool zuStopPluginMonkey(void *instance) { return ZU_TRUE; }
zuBool zuPausePluginMonkey(void *instance) { return ZU_TRUE; }
zuBool zuRestartPluginMonkey(void *instance) { return ZU_TRUE; }
zuBool zuFlushPluginMonkey(void *instance) { return ZU_TRUE; }

// ---- Instance, parameters and option ---------------------------------------------------------

void *zuInitPluginInstanceMonkey(const char *lang) {
    Instance *p = reinterpret_cast<Instance *>(xzuMalloc(static_cast<int>(sizeof(Instance))));
    if (p == nullptr) return nullptr;
    p->pAPECompress = nullptr;
    p->compression_level = 3;
    p->num_channel = 2;
    p->samp_rate = 44100;
    p->samp_bit = 16;
    p->filename[0] = '\0';
    p->current_pos = 0;
    p->total_length = 0;
    p->output = nullptr;
    zuInitSongInfo(&p->song_info);
    p->buffer_size = kDefaultBufferSize;
    p->buffer = reinterpret_cast<unsigned char *>(xzuMalloc(static_cast<int>(p->buffer_size)));
    if (p->buffer == nullptr) {
        _xzuFree(reinterpret_cast<char *>(p));
        return nullptr;
    }
    updateBufferLayout(p);
    return p;
}

zuBool zuFreePluginInstanceMonkey(void *instance) {
    Instance *p = asInstance(instance);
    if (p == nullptr) return ZU_TRUE;
    // A file still being encoded is completed, not left truncated.
    finishFile(p);
    _xzuFree(reinterpret_cast<char *>(p->buffer));
    p->buffer = nullptr;
    _xzuFree(reinterpret_cast<char *>(p));
    return ZU_TRUE;
}

zuBool zuSetPluginSampleBitMonkey(void *instance, int samp_bit) {
    Instance *p = asInstance(instance);
    if (p == nullptr) return ZU_FALSE;
    if (samp_bit != 16 && samp_bit != 24 && samp_bit != 32 && samp_bit != 33) return ZU_FALSE;
    p->samp_bit = samp_bit;
    updateBufferLayout(p);
    return ZU_TRUE;
}

zuBool zuGetPluginSampleBitMonkey(void *instance, int *samp_bit) {
    const Instance *p = asInstance(instance);
    if (p == nullptr || samp_bit == nullptr) return ZU_FALSE;
    *samp_bit = static_cast<int>(p->samp_bit);
    return ZU_TRUE;
}

zuBool zuSetPluginChannelMonkey(void *instance, int num_channel) {
    Instance *p = asInstance(instance);
    if (p == nullptr) return ZU_FALSE;
    p->num_channel = num_channel;
    return ZU_TRUE;
}

zuBool zuGetPluginChannelMonkey(void *instance, int *num_channel) {
    const Instance *p = asInstance(instance);
    if (p == nullptr || num_channel == nullptr) return ZU_FALSE;
    *num_channel = p->num_channel;
    return ZU_TRUE;
}

zuBool zuSetPluginSampleRateMonkey(void *instance, double samp_rate) {
    Instance *p = asInstance(instance);
    if (p == nullptr) return ZU_FALSE;
    p->samp_rate = static_cast<long>(zuRound(samp_rate));
    return ZU_TRUE;
}

zuBool zuGetPluginSampleRateMonkey(void *instance, double *samp_rate) {
    const Instance *p = asInstance(instance);
    if (p == nullptr || samp_rate == nullptr) return ZU_FALSE;
    *samp_rate = static_cast<double>(p->samp_rate);
    return ZU_TRUE;
}

zuBool zuSetPluginSongInfoMonkey(void *instance, zuSongInfo *song_info) {
    Instance *p = asInstance(instance);
    if (p == nullptr) return ZU_FALSE;
    if (song_info != nullptr) zuCopySongInfo(&p->song_info, song_info);
    return ZU_TRUE;
}

zuBool zuGetPluginSongInfoMonkey(void *instance, zuSongInfo *song_info) {
    Instance *p = asInstance(instance);
    if (p == nullptr || song_info == nullptr) return ZU_FALSE;
    zuCopySongInfo(song_info, &p->song_info);
    return ZU_TRUE;
}

zuOptions zuInitPluginOptionsMonkey(void *instance, const char *lang) {
    Instance *p = asInstance(instance);
    if (p == nullptr) return nullptr;
    zuOption english = {"-level", nullptr, "compression level (1: fast, 4: extra high)",
                        "comp_level|Compression Level|150", 0x1403, nullptr, "1|2|@3|4"};
    zuOption japanese = {"-level", nullptr, "圧縮レベル (1: 速度重視 4: 高圧縮率)", "comp_level|圧縮率|150",
                         0x1403, nullptr, "1|2|@3|4"};
    zuOption *entry = zuEqLanguage(lang, "ja_JP.utf8") ? &japanese : &english;
    entry->value = &p->compression_level;
    return zuCopyOptions(1, entry);
}

zuBool zuFreePluginOptionsMonkey(void *instance, zuOptions options) {
    _zuFreeOptions(options);
    return ZU_TRUE;
}

// The plug-in's one record; the plug-in never writes to it.
zuOutputPluginRec zu_output_plugin_monkey = {
    nullptr,                            // host_data
    nullptr,                            // user_data
    "output 1.3",                       // type
    "MONKEY",                           // plugin_id
    4,                                  // version_id
    1,                                  // priority
    2,                                  // caps
    zuInitPluginMonkey,                 // init
    zuFreePluginMonkey,                 // free
    "Monkey's Audio Output Plugin",     // description
    kMonkeyInformation,                 // information
    zuInitPluginInstanceMonkey,         // init_instance
    zuFreePluginInstanceMonkey,         // free_instance
    zuInitPluginOptionsMonkey,          // init_options
    zuFreePluginOptionsMonkey,          // free_options
    ZU_PLUGIN_DEVICE_FILE,              // device_type
    zu_monkey_file_type_list,           // file_type_list
    zu_monkey_file_desc_list,           // file_desc_list
    zu_monkey_file_filter_list,         // file_filter_list
    zuIsSupportedByPluginMonkey,        // is_supported
    zuSetPluginFileTypeMonkey,          // set_file_type
    zuGetPluginFileTypeMonkey,          // get_file_type
    0x97F,                              // song_info_mask
    zuSetPluginSongInfoMonkey,          // set_song_info
    zuGetPluginSongInfoMonkey,          // get_song_info
    zuGetPluginBestSuffixMonkey,        // get_best_suffix
    nullptr,                            // get_num_device
    nullptr,                            // get_device_name
    nullptr,                            // select_device
    nullptr,                            // set_buffer_size
    nullptr,                            // get_buffer_size
    nullptr,                            // set_volume
    nullptr,                            // get_volume
    zuSetPluginSampleBitMonkey,         // set_sample_bit
    zuGetPluginSampleBitMonkey,         // get_sample_bit
    zuSetPluginChannelMonkey,           // set_channel
    zuGetPluginChannelMonkey,           // get_channel
    zuSetPluginSampleRateMonkey,        // set_sample_rate
    zuGetPluginSampleRateMonkey,        // get_sample_rate
    zuSetPluginOtherInfoMonkey,         // set_other_info
    zuGetPluginOtherInfoMonkey,         // get_other_info
    zuOpenPluginMonkey,                 // open
    zuClosePluginMonkey,                // close
    zuGetPluginStateMonkey,             // get_state
    zuGetPluginCurrentPositionMonkey,   // get_current_pos
    zuStopPluginMonkey,                 // stop
    zuPausePluginMonkey,                // pause
    zuRestartPluginMonkey,              // restart
    zuWritePluginMonkey,                // write
    zuFlushPluginMonkey,                // flush
    nullptr,                            // set_total_length
};

}  // namespace

extern "C" {

int zuPluginSystemVersion(void) { return 1007; }

int zuPluginSupportedVersion(void) { return 1003; }

zuOutputPluginRec *zuGetPluginRec(void) { return &zu_output_plugin_monkey; }

}  // extern "C"
