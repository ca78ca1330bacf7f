#include "AudioFile.h"

#include <sndfile.h>
#include <stdexcept>

namespace {
constexpr int DefaultFormat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

class SoundFile {
public:
    SoundFile(const std::string& path, int mode, SF_INFO& info)
        : file(sf_open(path.c_str(), mode, &info)) {
        if (file == nullptr)
            throw std::runtime_error("cannot open " + path + ": " + sf_strerror(nullptr));
    }
    ~SoundFile() { sf_close(file); }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    SNDFILE* get() const { return file; }

private:
    SNDFILE* file;
};
} // namespace

void StereoAudio::resize(std::size_t frames) {
    left.resize(frames, 0.0f);
    right.resize(frames, 0.0f);
}

AudioFile AudioFile::read(const std::string& path) {
    SF_INFO info{};
    SoundFile file(path, SFM_READ, info);
    if (info.channels < 1 || info.frames < 0) throw std::runtime_error(path + " holds no audio");
    std::vector<float> interleaved(std::size_t(info.frames) * std::size_t(info.channels));
    sf_count_t frames = sf_readf_float(file.get(), interleaved.data(), info.frames);
    AudioFile result;
    result.sampleRate = info.samplerate;
    result.format = info.format;
    result.audio.resize(std::size_t(frames));
    std::size_t stride = std::size_t(info.channels);
    std::size_t second = info.channels > 1 ? 1 : 0;
    for (std::size_t i = 0; i < std::size_t(frames); ++i) {
        result.audio.left[i] = interleaved[i * stride];
        result.audio.right[i] = interleaved[i * stride + second];
    }
    return result;
}

void AudioFile::write(const std::string& path, const StereoAudio& audio, int rate, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format == 0 ? DefaultFormat : format;
    if (!sf_format_check(&info))
        throw std::runtime_error("cannot write stereo audio in the input's format to " + path);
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
    if (written != sf_count_t(audio.frames()))
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(file.get()));
}
