/*
 * Maps output file names to libsndfile formats and moves whole files into and out of StereoAudio.
 * formatFor picks the container from the extension. It keeps the input's encoding only when
 * sf_format_check accepts that pair, and otherwise takes the first accepted fallback. fitFormat
 * then turns a WAV too long for 32-bit sizes into RF64, or refuses the other 32-bit containers.
 * write hands the chosen format to AudioWriter, while read takes its length, rate and format from
 * AudioReader and reads every frame in one call.
 */
#include "AudioFile.h"

#include "AudioReader.h"
#include "AudioWriter.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {
struct Container {
    const char* extension;
    int major;
};

// Several extensions share one container: aif with aiff, oga with ogg, and snd with au.
constexpr Container Containers[] = {
    {"wav", SF_FORMAT_WAV},   {"rf64", SF_FORMAT_RF64}, {"w64", SF_FORMAT_W64},
    {"flac", SF_FORMAT_FLAC}, {"aiff", SF_FORMAT_AIFF}, {"aif", SF_FORMAT_AIFF},
    {"ogg", SF_FORMAT_OGG},   {"oga", SF_FORMAT_OGG},   {"caf", SF_FORMAT_CAF},
    {"au", SF_FORMAT_AU},     {"snd", SF_FORMAT_AU}};

// Sample encodings tried, in order, when the input's one does not fit the container.
constexpr int FallbackEncodings[] = {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16,
                                     SF_FORMAT_VORBIS};

// Only a dot after the last slash counts, so "takes.v2/mix" has no extension. The result is
// lowercased, so "MIX.WAV" matches "wav".
std::string extensionOf(const std::string& path) {
    std::size_t dot = path.find_last_of('.');
    std::size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Gives fitFormat the size of one sample in the given encoding; every encoding not listed here
// counts as 4 bytes.
std::int64_t bytesPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 4;
    }
}

// Asks libsndfile whether it accepts the format for 44100 Hz stereo, without creating any file.
bool writable(int format) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    return sf_format_check(&info) != 0;
}
} // namespace

void StereoAudio::resize(std::size_t frames) {
    left.resize(frames, 0.0f);
    right.resize(frames, 0.0f);
}

AudioFile AudioFile::read(const std::string& path) {
    AudioReader reader(path);
    AudioFile result;
    result.sampleRate = reader.sampleRate();
    result.format = reader.format();
    // The buffers are sized to the reader's full length first, so the single read below fills them
    // completely.
    result.audio.resize(std::size_t(reader.frames()));
    reader.read(result.audio.left.data(), result.audio.right.data(), result.audio.frames());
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
    // An input encoding of 0 (no input) skips straight to the fallbacks; the first fallback the
    // container accepts wins.
    int encoding = inputFormat & SF_FORMAT_SUBMASK;
    if (encoding != 0 && writable(container->major | encoding)) return container->major | encoding;
    for (int fallback : FallbackEncodings)
        if (writable(container->major | fallback)) return container->major | fallback;
    throw std::runtime_error("cannot write stereo audio to " + path);
}

int AudioFile::fitFormat(int format, std::int64_t frames, const std::string& path) {
    int container = format & SF_FORMAT_TYPEMASK;
    if (container != SF_FORMAT_WAV && container != SF_FORMAT_AIFF && container != SF_FORMAT_AU)
        return format;
    // Their sizes are 32-bit counts of bytes; a little is left for the header.
    constexpr std::int64_t Limit = 0xFFFFFFFFLL - 4096;
    // Example: 16-bit PCM takes 4 bytes per stereo frame, so up to 1073740799 frames keep the
    // given format.
    if (frames <= Limit / (2 * bytesPerSample(format))) return format;
    // Only WAV has a larger sibling; the sample encoding carries over unchanged.
    if (container == SF_FORMAT_WAV) return SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
    throw std::runtime_error(path + " cannot hold a render this long (over 4 GiB); use .rf64, "
                                    ".w64, .caf or .flac");
}

void AudioFile::write(const std::string& path, const StereoAudio& audio, int rate, int format) {
    // A format of 0 becomes floating-point WAV.
    AudioWriter writer(path, rate, format == 0 ? SF_FORMAT_WAV | SF_FORMAT_FLOAT : format);
    writer.write(audio.left.data(), audio.right.data(), audio.frames());
    writer.close();
}
