// Test clips made and measured with the ffmpeg and ffprobe programs, and the
// corvane tool run on them, each in a scratch folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

namespace corvane {

// The tool's options for the plug-in's built-in settings: without settings of
// its own the tool suggests some from the clip, so a comparison with the
// frei0r module or the plug-in at their defaults names these.
inline const std::string kBuiltInOptions = "--luma 20 --color 48 --spot 5 --sharp 1.15 --no-vhs --no-dynamic ";
// The fixed start of the tool and the frei0r filter, as options.
inline const std::string kFixedStartOptions = "--luma 10 --color 0 --spot 1 --sharp 1 --no-vhs --no-dynamic ";

class MediaTest : public ::testing::Test {
protected:
    static size_t Lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }
    // The lines after the one a run that got going starts with (where its
    // settings came from): what went wrong, for a failed run.
    static size_t LinesAfterSettings(const std::string& text) {
        const bool announced = text.rfind("corvane denoise: settings from ", 0) == 0 ||
                               text.rfind("corvane denoise: the clip measures nearly clean", 0) == 0;
        return Lines(text) - (announced ? 1 : 0);
    }

    // Runs corvane with an empty profile folder, so that no default settings
    // of the machine's user take part.
    CommandResult Corvane(const std::string& args) const {
        return RunCommand("APPDATA='" + dir_.Root() + "' " + CORVANE_TOOL + " " + args, dir_);
    }

    // ffmpeg writing `name` in the scratch folder; the test stops when it fails.
    std::string MakeClip(const std::string& name, const std::string& args) const {
        const std::string path = Path(name);
        const CommandResult r = RunCommand("ffmpeg -nostdin -v error -y " + args + " '" + path + "'", dir_);
        EXPECT_EQ(r.exitCode, 0) << args << "\n" << r.err;
        return path;
    }

    // ffprobe's answer for `entries` of the selected streams, one value a line.
    std::string Probe(const std::string& path, const std::string& streams, const std::string& entries) const {
        return RunCommand("ffprobe -v error -select_streams " + streams + " -show_entries " + entries +
                              " -of default=noprint_wrappers=1 '" + path + "'",
                          dir_)
            .out;
    }

    // The presentation times of every decoded frame of the first video stream.
    std::string FrameTimes(const std::string& path) const {
        return RunCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pts -of default=nw=1:nk=1 '" + path + "'",
                          dir_)
            .out;
    }

    // The checksum and timing of every packet of the audio streams.
    std::string AudioPackets(const std::string& path) const {
        return RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a -c copy -f framemd5 -", dir_).out;
    }

    // The mean PSNR in dB of the pictures of `test` against `reference`.
    double Psnr(const std::string& reference, const std::string& test) const {
        const CommandResult r = RunCommand("ffmpeg -nostdin -i '" + reference + "' -i '" + test +
                                               "' -lavfi psnr -f null - 2>&1 | grep -o 'average:[0-9.a-z]*'",
                                           dir_);
        const size_t colon = r.out.find(':');
        return colon == std::string::npos ? 0 : std::strtod(r.out.c_str() + colon + 1, nullptr);
    }

    std::string Path(const std::string& name) const { return dir_.Path(name); }

    // Every file name in the scratch folder.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Root())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    TempFolder dir_;
};

}  // namespace corvane
