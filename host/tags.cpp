// The host's tag items: gathered from the input and the command line, written through the codec
// library's tag editor after the plug-in has finished the file, and the editing and listing of
// the tags of existing .ape files. ReplayGain loudness is measured with libebur128.
#include "tags.h"

#include <ebur128.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "APEDecompress.h"
#include "APEIO.h"
#include "APETag.h"
#include "metadata.h"

namespace tags {
namespace {

using APE::CAPETagItem;

const char kFront[] = "Cover Art (Front)";

std::wstring wideKey(const std::string &key) { return std::wstring(key.begin(), key.end()); }

std::string keyProblem(const std::string &key) {
    return "the item name " + host::shown(key) +
           " is not 2 to 255 printable ASCII characters (or is one of ID3, TAG, OggS, MP+)";
}

bool readWholeFile(const std::string &path, std::string *out, std::string *error) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = host::shown(path) + ": " + std::strerror(errno);
        return false;
    }
    out->clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out->append(buf, n);
        if (out->size() > 256u * 1024u * 1024u) break;
    }
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        *error = host::shown(path) + ": read error";
        return false;
    }
    if (out->size() > 256u * 1024u * 1024u) {
        *error = host::shown(path) + ": larger than a tag can hold (256 MiB)";
        return false;
    }
    return true;
}

std::string baseName(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// NAME=VALUE split at the first '='.
bool splitAssignment(const std::string &text, std::string *name, std::string *value) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    *name = text.substr(0, eq);
    *value = text.substr(eq + 1);
    return true;
}

// What the command line asks for, as items to set and names to remove. Options name files that
// are read here; *error tells what failed.
struct Changes {
    Items set;
    std::vector<std::string> removed;
};

bool optionChanges(const cli::Settings &s, Changes *c, std::string *error) {
    std::string name, value;
    if (!s.picture.empty()) {
        std::string data;
        if (!readWholeFile(s.picture, &data, error)) return false;
        if (imageKind(data)[0] == '\0') {
            *error = "-picture " + host::shown(s.picture) + ": not a JPEG or PNG image";
            return false;
        }
        putItem(c->set, CAPETagItem{kFront, baseName(s.picture) + '\0' + data, APE::kTagItemBinary});
    }
    for (const std::string &t : s.tag_files) {
        if (!splitAssignment(t, &name, &value) || value.empty()) {
            *error = "-tag-from-file " + host::shown(t) + ": give NAME=PATH";
            return false;
        }
        if (!APE::IsValidTagKey(name)) {
            *error = "-tag-from-file: " + keyProblem(name);
            return false;
        }
        std::string data;
        if (!readWholeFile(value, &data, error)) return false;
        // Text when the file is UTF-8 text; anything else is kept as a binary item (its file
        // name, NUL, its bytes) rather than altered.
        if (APE::IsValidUTF8(data)) putItem(c->set, CAPETagItem{name, data, APE::kTagItemText});
        else putItem(c->set, CAPETagItem{name, baseName(value) + '\0' + data, APE::kTagItemBinary});
    }
    for (const std::string &t : s.tags) {
        if (!splitAssignment(t, &name, &value)) {
            *error = "-tag " + host::shown(t) + ": give NAME=VALUE";
            return false;
        }
        if (!APE::IsValidTagKey(name)) {
            *error = "-tag: " + keyProblem(name);
            return false;
        }
        if (value.empty()) {
            c->removed.push_back(name);
            continue;
        }
        if (!APE::IsValidUTF8(value))
            std::fprintf(stderr, "zu_demo: -tag %s: not UTF-8, read as ISO 8859-1\n", host::shown(name).c_str());
        putItem(c->set, CAPETagItem{name, APE::TextToUTF8(value), APE::kTagItemText});
    }
    for (const std::string &r : s.remove_tags) {
        if (!APE::IsValidTagKey(r)) {
            *error = "-remove-tag: " + keyProblem(r);
            return false;
        }
        c->removed.push_back(r);
    }
    return true;
}

// Sets and removes items through the editor.
void applyChanges(APE::CAPETag &tag, const Changes &c) {
    for (const std::string &r : c.removed) tag.RemoveField(wideKey(r).c_str());
    for (const CAPETagItem &item : c.set)
        tag.SetFieldBinary(wideKey(item.key).c_str(), item.value.data(), item.value.size(), item.flags);
}

bool isApeFile(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    unsigned char h[10];
    bool ok = std::fread(h, 1, 10, f) == 10;
    if (ok && std::memcmp(h, "ID3", 3) == 0) {  // a leading ID3v2 tag
        const long skip = (h[6] & 0x7F) << 21 | (h[7] & 0x7F) << 14 | (h[8] & 0x7F) << 7 | (h[9] & 0x7F);
        ok = std::fseek(f, 10 + skip + ((h[5] & 0x10) != 0 ? 10 : 0), SEEK_SET) == 0 && std::fread(h, 1, 4, f) == 4;
    }
    std::fclose(f);
    return ok && (std::memcmp(h, "MAC ", 4) == 0 || std::memcmp(h, "MACF", 4) == 0);  // MACF: float samples
}

bool endsWithApe(const std::string &path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char &c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".ape";
}

// Rewrites the tag of the file at path: a copy with the new tag is written under a temporary
// name in the same folder, given the old file's mode, flushed to the disk and renamed over it.
// The audio bytes are copied as they are; an ID3v1 tag at the end is written anew from the items
// (kept in step). Until the rename the old file is untouched. *before / *after: the sizes.
bool rewriteTag(const std::string &given, const std::function<void(APE::CAPETag &)> &change, std::string *error,
                long long *before = nullptr, long long *after = nullptr, size_t *count = nullptr) {
    char resolved[PATH_MAX];
    // A symbolic link keeps pointing at the file: the file it names is the one replaced.
    const std::string path = realpath(given.c_str(), resolved) != nullptr ? std::string(resolved) : given;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "not a regular file, left as it is";
        return false;
    }
    APE::CStdLibFileIO in;
    if (in.Open(host::wideName(path).c_str(), true) != APE::kIOSuccess) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    // Where the audio ends, by the file's own header: a tag footer whose size would reach into
    // the frames (a damaged or hostile one) must not cost the file a byte of them.
    int64_t audioEnd = 0;
    {
        APE::CAPEDecompress dec;
        if (dec.Open(host::wideName(path).c_str()) != 0) {
            *error = "cannot tell where its audio ends (" + dec.GetErrorText() + "); its tag is not edited";
            return false;
        }
        const APE::APEFileInfo &info = dec.GetInfo();
        audioEnd = info.firstFrameOffset + static_cast<int64_t>(info.frameDataBytes) + info.terminatingBytes;
    }
    APE::CAPETag tag(&in, true, true);
    int64_t tagsStart = 0;
    if (tag.GetTagsStart(&tagsStart) != APE::kTagSuccess) {
        *error = "cannot read its tags";
        return false;
    }
    if (tagsStart < audioEnd) {
        *error = "a tag at its end claims " + std::to_string(audioEnd - tagsStart) +
                 " bytes of the audio; its tag is not edited";
        return false;
    }
    change(tag);
    const bool id3v1 = tag.HasID3v1();
    if (count != nullptr) *count = tag.GetItems().size();

    // The copy is staged beside the file (removed again on failure or interruption), flushed to
    // the disk and renamed over the file only when complete.
    host::StagedFile staged;
    if (!staged.create(path, true, error)) return false;
    bool ok = fchmod(staged.fd(), st.st_mode & 07777) == 0;
    APE::CStdLibFileIO out;
    int saved = APE::kTagWriteFailed;
    errno = 0;
    if (ok && out.Create(host::wideName(staged.path()).c_str()) == APE::kIOSuccess) {
        saved = tag.SaveCopy(&out, id3v1);
        if (out.Close() != APE::kIOSuccess && saved == APE::kTagSuccess) saved = APE::kTagWriteFailed;
    }
    in.Close();
    ok = ok && saved == APE::kTagSuccess && fsync(staged.fd()) == 0;
    if (!ok) {
        const int why = errno;
        *error = saved != APE::kTagSuccess ? std::string(APE::GetTagResultText(saved)) : std::string("cannot write the copy");
        if (why != 0) *error += std::string(": ") + std::strerror(why);
        return false;  // the staged copy is removed with it
    }
    if (after != nullptr) *after = staged.size();
    if (!staged.commit(error)) return false;
    if (before != nullptr) *before = static_cast<long long>(st.st_size);
    return true;
}

bool listTags(const std::string &path) {
    APE::CStdLibFileIO in;
    if (in.Open(host::wideName(path).c_str(), true) != APE::kIOSuccess) {
        std::fprintf(stderr, "zu_demo: %s: cannot open: %s\n", host::shown(path).c_str(), std::strerror(errno));
        return false;
    }
    APE::CAPETag tag(&in, true, true);
    const Items &items = tag.GetItems();
    std::printf("%s: %zu item%s\n", host::shown(path).c_str(), items.size(), items.size() == 1 ? "" : "s");
    for (const CAPETagItem &item : items) {
        const uint32_t type = item.flags & APE::kTagItemTypeMask;
        if (type == APE::kTagItemBinary) {
            const size_t nul = item.value.find('\0');
            const std::string name = nul != std::string::npos ? item.value.substr(0, nul) : std::string();
            const std::string data = nul != std::string::npos ? item.value.substr(nul + 1) : item.value;
            const char *kind = imageKind(data);
            std::printf("  %s: binary, %zu bytes", host::shown(item.key).c_str(), item.value.size());
            if (kind[0] != '\0') std::printf(", %s of %zu bytes", kind, data.size());
            if (nul != std::string::npos && !name.empty()) std::printf(", file name %s", host::shown(name).c_str());
            std::printf("\n");
        } else {
            std::printf("  %s%s: %s\n", host::shown(item.key).c_str(), type == APE::kTagItemLocator ? " (link)" : "",
                        host::shown(item.value).c_str());
        }
    }
    in.Close();
    return true;
}

// ---- ReplayGain ----------------------------------------------------------------------------

struct Loudness {
    ebur128_state *state = nullptr;
    double peak = 0;  // sample peak, linear, 1.0 = full scale
    ~Loudness() {
        if (state != nullptr) ebur128_destroy(&state);
    }
};

std::string gainText(double gain) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dB", gain);
    return text;
}
std::string peakText(double peak) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", peak);
    return text;
}

// ReplayGain 2.0: the gain that brings the integrated loudness (EBU R 128) to -18 LUFS.
constexpr double kReference = -18.0;

// The source the encoder reads, measuring on the way when asked to.
class TrackSource final : public host::Source {
public:
    TrackSource(host::Source *inner, std::string input, bool measure) : inner_(inner), input_(std::move(input)) {
        host::Source::operator=(*inner);  // every field the input's reader filled in
        if (measure) {
            loudness_.reset(new Loudness);
            if (channels > 0 && rate > 0)
                loudness_->state = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                                                EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
            measuring_ = loudness_->state != nullptr;
            failed_ = !measuring_;  // a format libebur128 does not take
        }
    }
    long read(char *buf, long n, std::string *error) override {
        const long got = inner_->read(buf, n, error);
        if (got > 0 && measuring_) add(buf, got);
        return got;
    }
    bool rewind() override {
        measuring_ = false;  // a second pass (to verify) is the same audio
        return inner_->rewind();
    }
    const std::string &input() const { return input_; }
    Loudness *loudness() { return loudness_.get(); }
    std::unique_ptr<Loudness> takeLoudness() { return std::move(loudness_); }
    bool failed() const { return failed_; }

private:
    void add(const char *buf, long n) {
        ebur128_state *st = loudness_->state;
        const size_t count = static_cast<size_t>(n);
        int rc;
        if (bits == 16) {
            rc = ebur128_add_frames_short(st, reinterpret_cast<const short *>(buf), count);
        } else if (bits == 33) {
            rc = ebur128_add_frames_double(st, reinterpret_cast<const double *>(buf), count);
        } else if (bits == 24) {
            scratch_.resize(count * static_cast<size_t>(channels));
            const int *v = reinterpret_cast<const int *>(buf);
            for (size_t i = 0; i < scratch_.size(); ++i) scratch_[i] = v[i] * 256;  // 24-bit values: no overflow
            rc = ebur128_add_frames_int(st, scratch_.data(), count);
        } else {
            rc = ebur128_add_frames_int(st, reinterpret_cast<const int *>(buf), count);
        }
        if (rc != EBUR128_SUCCESS) {
            measuring_ = false;
            failed_ = true;
        }
    }

    std::unique_ptr<host::Source> inner_;
    std::string input_;
    std::unique_ptr<Loudness> loudness_;
    bool measuring_ = false;
    bool failed_ = false;
    std::vector<int> scratch_;
};

// The files of this run with their loudness, for the album gain.
struct Written {
    std::string output;
    std::unique_ptr<Loudness> loudness;
};
std::vector<Written> g_written;

// Track gain and peak of a measured source; false when there is nothing to measure (silence).
bool trackGain(Loudness *l, double *gain, double *peak) {
    double loudness = 0;
    if (l == nullptr || l->state == nullptr || ebur128_loudness_global(l->state, &loudness) != EBUR128_SUCCESS ||
        !std::isfinite(loudness))
        return false;
    double p = 0;
    for (unsigned ch = 0; ch < l->state->channels; ++ch) {
        double one = 0;
        if (ebur128_sample_peak(l->state, ch, &one) == EBUR128_SUCCESS && one > p) p = one;
    }
    l->peak = p;
    *gain = kReference - loudness;
    *peak = p;
    return true;
}

// Measures the loudness of an existing .ape file by decoding it (every frame CRC checked).
bool measureApe(const std::string &path, Loudness *l, std::string *error) {
    APE::CAPEDecompress dec;
    if (dec.Open(host::wideName(path).c_str()) != 0) {
        *error = "cannot be decoded: " + dec.GetErrorText();
        return false;
    }
    const APE::APEFileInfo &info = dec.GetInfo();
    l->state = ebur128_init(static_cast<unsigned>(info.channels), info.sampleRate,
                            EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
    if (l->state == nullptr) {
        *error = "the loudness of this format cannot be measured";
        return false;
    }
    const int64_t step = 65536;
    std::vector<unsigned char> pcm(static_cast<size_t>(step) * static_cast<size_t>(info.blockAlign));
    std::vector<float> samples;
    const int width = info.bitsPerSample / 8;
    for (int64_t at = 0; at < info.totalBlocks; at += step) {
        const int64_t n = std::min(step, info.totalBlocks - at);
        if (dec.GetData(at, n, pcm.data()) != 0) {
            *error = "cannot be decoded: " + dec.GetErrorText();
            return false;
        }
        // The decoder's bytes are little-endian PCM as stored: read as floats of full scale 1.
        const size_t count = static_cast<size_t>(n) * static_cast<size_t>(info.channels);
        samples.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const unsigned char *p = pcm.data() + i * static_cast<size_t>(width);
            float v;
            if (info.isFloat) {
                uint32_t bits = p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24;
                std::memcpy(&v, &bits, sizeof v);
            } else if (width == 1) {
                v = static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
            } else {
                uint32_t u = 0;
                for (int k = 0; k < width; ++k) u |= static_cast<uint32_t>(p[k]) << (8 * (4 - width + k));
                v = static_cast<float>(static_cast<double>(static_cast<int32_t>(u)) / 2147483648.0);
            }
            samples[i] = v;
        }
        if (ebur128_add_frames_float(l->state, samples.data(), static_cast<size_t>(n)) != EBUR128_SUCCESS) {
            *error = "the loudness could not be measured";
            return false;
        }
    }
    return true;
}

// The eight fields of the song record and the option that sets each.
struct RecordField {
    const char *key;
    const std::string cli::Settings::*option;
};
const RecordField kRecordFields[] = {
    {"Title", &cli::Settings::title},         {"Artist", &cli::Settings::artist},
    {"Album", &cli::Settings::album},         {"Genre", &cli::Settings::genre},
    {"Year", &cli::Settings::year},           {"Copyright", &cli::Settings::copyright},
    {"Comment", &cli::Settings::comment},     {"Track", &cli::Settings::track},
};

bool isRecordKey(const std::string &key) {
    for (const RecordField &f : kRecordFields)
        if (APE::TagKeysEqual(key, f.key)) return true;
    return false;
}

// The leading number of a track text ("3" of "3/12").
std::string leadingNumber(const std::string &text) {
    size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    return text.substr(0, n);
}

}  // namespace

bool checkOptions(const cli::Settings &s, std::string *error) {
    Changes c;
    return optionChanges(s, &c, error);
}

bool isTagCommand(const cli::Settings &s, const std::string &input) {
    if (s.list_tags) return true;
    const bool edits = !s.tags.empty() || !s.tag_files.empty() || !s.remove_tags.empty() || !s.picture.empty() ||
                       s.replay_gain;
    return edits && !s.decode && !s.test && endsWithApe(input);
}

bool tagCommand(const cli::Settings &s, const std::string &input) {
    if (s.list_tags) return listTags(input);
    if (!isApeFile(input)) {
        std::fprintf(stderr, "zu_demo: %s: not a Monkey's Audio file; its tag is not edited\n", host::shown(input).c_str());
        return false;
    }
    if (!s.output.empty()) {
        std::fprintf(stderr, "zu_demo: %s: a tag is edited in place; -o does not apply\n", host::shown(input).c_str());
        return false;
    }
    Changes c;
    std::string error;
    if (!optionChanges(s, &c, &error)) {
        std::fprintf(stderr, "zu_demo: %s\n", error.c_str());
        return false;
    }
    std::unique_ptr<Loudness> loudness;
    if (s.replay_gain) {  // measured from the decoded audio
        loudness.reset(new Loudness);
        double gain = 0, peak = 0;
        if (!measureApe(input, loudness.get(), &error)) {
            std::fprintf(stderr, "zu_demo: %s: %s\n", host::shown(input).c_str(), error.c_str());
            return false;
        }
        if (trackGain(loudness.get(), &gain, &peak)) {
            c.set.push_back(CAPETagItem{"REPLAYGAIN_TRACK_GAIN", gainText(gain), APE::kTagItemText});
            c.set.push_back(CAPETagItem{"REPLAYGAIN_TRACK_PEAK", peakText(peak), APE::kTagItemText});
        } else {
            std::fprintf(stderr, "zu_demo: %s: silent: no ReplayGain written\n", host::shown(input).c_str());
            loudness.reset();
        }
    }
    long long before = 0, after = 0;
    size_t count = 0;
    if (!rewriteTag(input, [&](APE::CAPETag &tag) { applyChanges(tag, c); }, &error, &before, &after, &count)) {
        std::fprintf(stderr, "zu_demo: %s: %s\n", host::shown(input).c_str(), error.c_str());
        return false;
    }
    if (!s.quiet)  // a file's line goes where the encoder's and the decoder's go
        std::fprintf(stderr, "%s: tag rewritten, %zu item%s, %lld bytes (was %lld)\n", host::shown(input).c_str(),
                     count, count == 1 ? "" : "s", after, before);
    if (loudness) g_written.push_back(Written{input, std::move(loudness)});
    return true;
}

host::Source *track(const cli::Settings &s, const std::string &input, host::Source *src) {
    return new TrackSource(src, input, s.replay_gain != ZU_FALSE);
}

bool finishFile(const std::string &path, host::Source *src, const cli::Settings &s, std::string *error) {
    auto *t = dynamic_cast<TrackSource *>(src);
    Changes options;
    if (!optionChanges(s, &options, error)) return false;
    if (!isApeFile(path)) {  // another module's format: an APE tag appended would damage it
        const bool asked = !s.tags.empty() || !s.tag_files.empty() || !s.remove_tags.empty() ||
                           !s.picture.empty() || s.replay_gain;
        if (asked) *error = "not a Monkey's Audio file: the tag items asked for cannot be written";
        return !asked;
    }

    // What the input carries: its own blocks and chunks, then what libsndfile found.
    Items input;
    struct stat st;
    if (t != nullptr && t->input() != "-" && stat(t->input().c_str(), &st) == 0 && S_ISREG(st.st_mode))
        input = readInputMetadata(t->input());
    const struct {
        const char *key;
        const std::string &value;
    } found[] = {{"Title", src->title},   {"Artist", src->artist},       {"Album", src->album},
                 {"Genre", src->genre},   {"Year", src->year},           {"Copyright", src->copyright},
                 {"Comment", src->comment}, {"Track", src->track}};
    for (const auto &f : found)
        if (!f.value.empty() && findItem(input, f.key) == nullptr)
            input.push_back(CAPETagItem{f.key, APE::TextToUTF8(f.value), APE::kTagItemText});

    double gain = 0, peak = 0;
    bool measured = false;
    if (s.replay_gain && t != nullptr) {  // (the built-in clip is not measured)
        if (t->loudness() == nullptr || t->failed()) {
            *error = "the loudness could not be measured";
            return false;
        }
        measured = trackGain(t->loudness(), &gain, &peak);
        if (!measured) std::fprintf(stderr, "zu_demo: %s: silent: no ReplayGain written\n", host::shown(t->input()).c_str());
    }

    APE::CStdLibFileIO io;
    if (io.Open(host::wideName(path).c_str(), false) != APE::kIOSuccess) {
        *error = std::string("cannot reopen for the tag: ") + std::strerror(errno);
        return false;
    }
    APE::CAPETag tag(&io, true, true);
    // The record's fields stay as the plug-in wrote them (a value the record cut stays cut; -tag
    // gives it whole). Two additions only: a field the record did not carry at all (found by our
    // own reading of the input alone) is added, and a track "3/12" the record could hold only as
    // 3 gets its total back. Text the record was handed that is not UTF-8 (a Latin-1 INFO chunk)
    // cannot have reached the tag intact: its UTF-8 reading replaces what the plug-in made of it.
    for (size_t i = 0; i < sizeof kRecordFields / sizeof kRecordFields[0]; ++i) {
        const RecordField &f = kRecordFields[i];
        const std::string &option = s.*(f.option);
        const CAPETagItem *in = findItem(input, f.key);
        const std::string &handed = !option.empty() ? option : found[i].value;
        const std::string whole = !option.empty() ? APE::TextToUTF8(option) : in != nullptr ? in->value : std::string();
        const std::string stored = tag.GetFieldString(wideKey(f.key).c_str());
        if (whole.empty() || whole == stored) continue;
        const std::string number = leadingNumber(whole);
        const bool total = std::string(f.key) == "Track" && !number.empty() && number.size() < whole.size() &&
                           whole[number.size()] == '/' && stored == std::to_string(std::atoi(number.c_str()));
        if (total || stored.empty() || !APE::IsValidUTF8(handed))
            tag.SetFieldBinary(wideKey(f.key).c_str(), whole.data(), whole.size(), APE::kTagItemText);
    }
    for (const CAPETagItem &item : input)
        if (!isRecordKey(item.key))
            tag.SetFieldBinary(wideKey(item.key).c_str(), item.value.data(), item.value.size(), item.flags);
    if (measured) {
        for (const char *key : {"REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK"}) tag.RemoveField(wideKey(key).c_str());
        const std::string g = gainText(gain), p = peakText(peak);
        tag.SetFieldString(L"REPLAYGAIN_TRACK_GAIN", g.c_str(), true);
        tag.SetFieldString(L"REPLAYGAIN_TRACK_PEAK", p.c_str(), true);
    }
    applyChanges(tag, options);
    const int saved = tag.Save(false);
    const bool closed = io.Close() == APE::kIOSuccess;
    if (saved != APE::kTagSuccess || !closed) {
        *error = std::string("cannot write the tag: ") + (saved != APE::kTagSuccess ? APE::GetTagResultText(saved) : "close failed");
        return false;
    }
    return true;
}

void committed(const std::string &output, host::Source *src) {
    auto *t = dynamic_cast<TrackSource *>(src);
    if (t == nullptr || t->loudness() == nullptr || t->loudness()->state == nullptr) return;
    double gain, peak;
    if (!trackGain(t->loudness(), &gain, &peak)) return;  // silence counts for nothing
    g_written.push_back(Written{output, t->takeLoudness()});
}

bool finishRun(const cli::Settings &s) {
    if (!s.replay_gain || g_written.empty()) return true;
    std::vector<ebur128_state *> states;
    double peak = 0;
    for (const Written &w : g_written) {
        states.push_back(w.loudness->state);
        peak = std::max(peak, w.loudness->peak);
    }
    double loudness = 0;
    if (ebur128_loudness_global_multiple(states.data(), states.size(), &loudness) != EBUR128_SUCCESS ||
        !std::isfinite(loudness)) {
        std::fprintf(stderr, "zu_demo: the album loudness could not be measured\n");
        return false;
    }
    const std::string g = gainText(kReference - loudness), p = peakText(peak);
    bool ok = true;
    for (const Written &w : g_written) {
        std::string error;
        if (!rewriteTag(w.output,
                        [&](APE::CAPETag &tag) {
                            tag.SetFieldString(L"REPLAYGAIN_ALBUM_GAIN", g.c_str(), true);
                            tag.SetFieldString(L"REPLAYGAIN_ALBUM_PEAK", p.c_str(), true);
                        },
                        &error)) {
            std::fprintf(stderr, "zu_demo: %s: cannot write the album gain: %s\n", host::shown(w.output).c_str(),
                         error.c_str());
            ok = false;
        }
    }
    if (ok && !s.quiet)
        std::printf("album gain %s, peak %s over %zu file%s\n", g.c_str(), p.c_str(), g_written.size(),
                    g_written.size() == 1 ? "" : "s");
    g_written.clear();
    return ok;
}

}  // namespace tags
