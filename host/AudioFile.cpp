/*
 * Moves stereo audio between files and memory through libsndfile. read opens the file through the
 * SoundFile wrapper, which closes it on every path including throws, refuses files whose header
 * claims more frames than were read, and deinterleaves into left and right. formatFor derives an
 * output format from the path's extension while keeping the input's sample encoding where that
 * container can write it, and write interleaves the two channels back and writes them with
 * clipping on.
 */
#include "AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {
// The constructor throws when sf_open fails, so get never returns null; sf_strerror(nullptr)
// reports the last open failure.
class SoundFile {
public:
    SoundFile(const std::string& path, int mode, SF_INFO& info)
        : file(sf_open(path.c_str(), mode, &info)) {
        if (file == nullptr)
            throw std::runtime_error("cannot open " + path + ": " + sf_strerror(nullptr));
    }
    ~SoundFile() { sf_close(file); }
    // A copy would close the same handle twice.
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    SNDFILE* get() const { return file; }

private:
    SNDFILE* file;
};

struct Container {
    const char* extension;
    int major;
};

// Extensions are matched in lower case; aif/aiff, ogg/oga and au/snd share a major format, and the
// encoding is picked separately in formatFor.
constexpr Container Containers[] = {
    {"wav", SF_FORMAT_WAV},   {"rf64", SF_FORMAT_RF64}, {"w64", SF_FORMAT_W64},
    {"flac", SF_FORMAT_FLAC}, {"aiff", SF_FORMAT_AIFF}, {"aif", SF_FORMAT_AIFF},
    {"ogg", SF_FORMAT_OGG},   {"oga", SF_FORMAT_OGG},   {"caf", SF_FORMAT_CAF},
    {"au", SF_FORMAT_AU},     {"snd", SF_FORMAT_AU}};

// Sample encodings tried, in order, when the input's one does not fit the container.
constexpr int FallbackEncodings[] = {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16,
                                     SF_FORMAT_VORBIS};

std::string extensionOf(const std::string& path) {
    std::size_t dot = path.find_last_of('.');
    std::size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory, so "dir.v2/track" gives "" and
    // "Song.WAV" gives "wav".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// libsndfile shortens a WAV or AIFF whose data chunk claims more than the file holds to what is
// there, and says so only in its log, as "data : CLAIMED (should be HELD)".
bool headerClaimsMore(SNDFILE* file) {
    std::string log(16384, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), int(log.size()));
    // Scanning stops at the first NUL, where the log text sf_command wrote ends.
    for (std::size_t line = 0; line < log.size() && log[line] != '\0';) {
        std::size_t end = log.find('\n', line);
        if (end == std::string::npos) end = log.size();
        std::size_t start = log.find_first_not_of(' ', line);
        std::string text = log.substr(start, end - std::min(start, end));
        // Lines starting with "data" (WAV) or "SSND" (AIFF) that carry "(should be" mark a chunk
        // libsndfile shortened.
        if (text.compare(0, 4, "data") == 0 || text.compare(0, 4, "SSND") == 0)
            if (text.find("(should be") != std::string::npos) return true;
        line = end + 1;
    }
    return false;
}

bool writable(int format) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    // Checks the format as a stereo file at 44100 Hz.
    return sf_format_check(&info) != 0;
}
} // namespace

void StereoAudio::resize(std::size_t frames) {
    // New frames are silent; shrinking drops frames from the end.
    left.resize(frames, 0.0f);
    right.resize(frames, 0.0f);
}

AudioFile AudioFile::read(const std::string& path) {
    SF_INFO info{};
    SoundFile file(path, SFM_READ, info);
    if (info.channels < 1 || info.frames < 0) throw std::runtime_error(path + " holds no audio");
    if (headerClaimsMore(file.get()))
        throw std::runtime_error(path + " is cut short: reading stopped at frame " +
                                 std::to_string(info.frames) + ", before the end its header gives");
    // One float per channel per frame: 1000 frames of 3 channels take 3000 floats.
    std::vector<float> interleaved(std::size_t(info.frames) * std::size_t(info.channels));
    sf_count_t frames = sf_readf_float(file.get(), interleaved.data(), info.frames);
    // A file cut short or damaged mid-way must not pass as a shorter piece of audio.
    if (frames != info.frames || sf_error(file.get()) != SF_ERR_NO_ERROR)
        throw std::runtime_error(path + ": reading stopped at frame " + std::to_string(frames) +
                                 " of " + std::to_string(info.frames) + " (" +
                                 sf_strerror(file.get()) + ")");
    AudioFile result;
    result.sampleRate = info.samplerate;
    // Kept so formatFor can reuse the input's encoding when writing.
    result.format = info.format;
    result.audio.resize(std::size_t(frames));
    std::size_t stride = std::size_t(info.channels);
    // Offset of the right channel within a frame: 1 for two or more channels, 0 for mono so right
    // copies left; with 4 channels frame i takes indices 4i and 4i + 1.
    std::size_t second = info.channels > 1 ? 1 : 0;
    for (std::size_t i = 0; i < std::size_t(frames); ++i) {
        result.audio.left[i] = interleaved[i * stride];
        result.audio.right[i] = interleaved[i * stride + second];
    }
    return result;
}

int AudioFile::formatFor(const std::string& path, int inputFormat) {
    std::string extension = extensionOf(path);
    auto container = std::find_if(std::begin(Containers), std::end(Containers),
                                  [&](const Container& c) { return extension == c.extension; });
    if (container == std::end(Containers))
        throw std::runtime_error("cannot tell the audio format of " + path +
                                 " from its extension; use .wav, .flac, .aiff, .ogg, .w64, "
                                 ".rf64, .caf or .au");
    // Zero when no input format is given; otherwise the input's encoding is tried first, then the
    // first writable fallback in order.
    int encoding = inputFormat & SF_FORMAT_SUBMASK;
    if (encoding != 0 && writable(container->major | encoding)) return container->major | encoding;
    for (int fallback : FallbackEncodings)
        if (writable(container->major | fallback)) return container->major | fallback;
    throw std::runtime_error("cannot write stereo audio to " + path);
}

void AudioFile::write(const std::string& path, const StereoAudio& audio, int rate, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    // A format of 0 means floating-point WAV.
    info.format = format == 0 ? SF_FORMAT_WAV | SF_FORMAT_FLOAT : format;
    // Checked before opening so an unwritable combination throws without creating the file.
    if (!sf_format_check(&info)) throw std::runtime_error("cannot write stereo audio to " + path);
    SoundFile file(path, SFM_WRITE, info);
    // Integer formats clip rather than wrap around.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::vector<float> interleaved(audio.frames() * 2);
    for (std::size_t i = 0; i < audio.frames(); ++i) {
        interleaved[2 * i] = audio.left[i];
        interleaved[2 * i + 1] = audio.right[i];
    }
    sf_count_t written =
        sf_writef_float(file.get(), interleaved.data(), sf_count_t(audio.frames()));
    // A short write throws rather than leaving a file that silently lacks frames.
    if (written != sf_count_t(audio.frames()))
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(file.get()));
}
