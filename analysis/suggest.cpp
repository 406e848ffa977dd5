#include "analysis/suggest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <tuple>

#include "engine/denoiser.h"

namespace corvane::analysis {

namespace {

// Owned copies of frames, all of one size.
struct Clip {
    int32_t width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;  // BGRA, rows of 4 * width bytes

    // A picture of the clip's size over `pixels`, in the clip's memory order
    // taken as bottom-up.
    template <typename Byte>
    BasicPicture<Byte> PictureOf(Byte* pixels) const {
        return {width, height, 4 * int64_t(width), RowOrder::BottomUp, pixels};
    }
};

Clip CentreCrop(const std::vector<ConstPicture>& views, int32_t side) {
    Clip clip;
    if (views.empty()) return clip;
    clip.width = std::min(views[0].width, side);
    clip.height = std::min(views[0].height, side);
    const int32_t x0 = (views[0].width - clip.width) / 2 & ~1;
    const int32_t y0 = (views[0].height - clip.height) / 2 & ~1;
    for (const ConstPicture& v : views) {
        if (v.width != views[0].width || v.height != views[0].height) continue;
        std::vector<uint8_t> frame(size_t(clip.width) * size_t(clip.height) * 4);
        for (int32_t y = 0; y < clip.height; ++y) {
            const uint8_t* row = v.Row(y0 + y) + size_t(x0) * 4;
            std::copy(row, row + size_t(clip.width) * 4, frame.begin() + size_t(y) * size_t(clip.width) * 4);
        }
        for (size_t i = 3; i < frame.size(); i += 4) frame[i] = 255;
        clip.frames.push_back(std::move(frame));
    }
    return clip;
}

// How the noise is modelled: its variance per colour plane, and a probe that
// moves the clip by a small copy of such noise.
struct NoiseModel {
    double variance[3] = {0, 0, 0};  // blue, green, red
};

// The clip moved by a random pattern shaped like its noise (clipped to 8
// bits); `moves` receives each value's actual move. `weight` turns the
// response to the probe into the divergence term: the noise variance over
// the probe's, per plane.
struct Probe {
    Clip moved;
    std::vector<std::vector<int16_t>> moves;
    double weight[3] = {1, 1, 1};
    // Per value of the clip: 1 where the estimate counts it; empty: all colour values count.
    std::vector<std::vector<uint8_t>> judged;
};

// Clipping makes the noise smaller and no longer zero-mean, so Stein's
// estimate does not hold where much of it is clipped: values count only in
// the 8x8 blocks of a plane where at most kClippedShare of the noisy values
// are 0 or 255. Where fewer than kJudgedShare of all values would count,
// all do.
constexpr int32_t kJudgeBlock = 8;
constexpr double kClippedShare = 0.25;
constexpr double kJudgedShare = 0.1;

int32_t ClippedIn(const Clip& clip, const std::vector<uint8_t>& frame, size_t plane, int32_t x0, int32_t y0,
                  int32_t x1, int32_t y1) {
    int32_t clipped = 0;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            const uint8_t v = frame[(size_t(y) * size_t(clip.width) + size_t(x)) * 4 + plane];
            clipped += v == 0 || v == 255;
        }
    }
    return clipped;
}

std::vector<std::vector<uint8_t>> JudgedValues(const Clip& clip) {
    std::vector<std::vector<uint8_t>> judged;
    size_t kept = 0, colour = 0;
    for (const auto& frame : clip.frames) {
        std::vector<uint8_t> marks(frame.size(), 0);
        for (int32_t y0 = 0; y0 < clip.height; y0 += kJudgeBlock) {
            for (int32_t x0 = 0; x0 < clip.width; x0 += kJudgeBlock) {
                const int32_t y1 = std::min(clip.height, y0 + kJudgeBlock), x1 = std::min(clip.width, x0 + kJudgeBlock);
                for (size_t p = 0; p < 3; ++p) {
                    if (ClippedIn(clip, frame, p, x0, y0, x1, y1) > kClippedShare * (y1 - y0) * (x1 - x0)) continue;
                    for (int32_t y = y0; y < y1; ++y) {
                        for (int32_t x = x0; x < x1; ++x) marks[(size_t(y) * size_t(clip.width) + size_t(x)) * 4 + p] = 1;
                    }
                    kept += size_t((y1 - y0) * (x1 - x0));
                }
            }
        }
        colour += frame.size() / 4 * 3;
        judged.push_back(std::move(marks));
    }
    if (double(kept) < kJudgedShare * double(colour)) {
        for (auto& marks : judged) {
            for (size_t i = 0; i < marks.size(); ++i) marks[i] = i % 4 != 3;
        }
    }
    return judged;
}

// Independent noise per plane: each value moves by +-step, a step near a
// third of the noise (large enough that 8-bit rounding of the output does
// not drown the response, small enough to stay local: a larger step
// overrates the smoothest settings).
constexpr double kPlaneProbeStep = 0.3;

Probe PlaneProbe(const Clip& clip, const NoiseEstimate& noise, uint32_t seed) {
    Probe probe;
    probe.moved = clip;
    const double sigma[3] = {noise.blue, noise.green, noise.red};
    int32_t step[3];
    for (int p = 0; p < 3; ++p) {
        step[p] = std::max(1, int32_t(std::lround(kPlaneProbeStep * sigma[p])));
        probe.weight[p] = sigma[p] * sigma[p] / double(step[p] * step[p]);
    }
    std::mt19937 random(seed);
    for (auto& frame : probe.moved.frames) {
        std::vector<int16_t> moves(frame.size(), 0);
        for (size_t i = 0; i < frame.size(); ++i) {
            if (i % 4 == 3) continue;
            const int32_t sign = (random() & 1) ? 1 : -1;
            const int32_t moved = std::clamp(int32_t(frame[i]) + sign * step[i % 4], 0, 255);
            moves[i] = int16_t(moved - frame[i]);
            frame[i] = uint8_t(moved);
        }
        probe.moves.push_back(std::move(moves));
    }
    return probe;
}

// Colour differences of the noise: the part that varies from pixel to
// pixel, and the part shared by 2x2 blocks (noise added before the colour
// was subsampled), whose block means show it.
struct ColourNoise {
    double fine = 0, blocks = 0;
};

ColourNoise SplitColourNoise(double pixels, double blockMeans) {
    return {pixels, std::sqrt(std::max(0.0, blockMeans * blockMeans - pixels * pixels / 4.0))};
}

// Noise made in luma and colour differences: the probe is half a copy of
// such noise, with the blocks of its colour part on the frame's 2x2 grid.
Probe ComponentProbe(const Clip& clip, const NoiseEstimate& noise, uint32_t seed, NoiseModel& model) {
    constexpr double kScale = 0.5;
    const ColourNoise cb = SplitColourNoise(noise.cb, noise.cbBlocks);
    const ColourNoise cr = SplitColourNoise(noise.cr, noise.crBlocks);
    const double y2 = noise.luma * noise.luma;
    const double cb2 = cb.fine * cb.fine + cb.blocks * cb.blocks, cr2 = cr.fine * cr.fine + cr.blocks * cr.blocks;
    // Inverse of the BT.601 differences of noise.cpp: R = Y + Cr/0.713, B = Y + Cb/0.564.
    constexpr double kR = 1.0 / 0.713, kB = 1.0 / 0.564;
    constexpr double kGb = 0.114 * kB / 0.587, kGr = 0.299 * kR / 0.587;
    model.variance[0] = y2 + kB * kB * cb2;
    model.variance[1] = y2 + kGb * kGb * cb2 + kGr * kGr * cr2;
    model.variance[2] = y2 + kR * kR * cr2;
    Probe probe;
    probe.moved = clip;
    for (double& w : probe.weight) w = 1.0 / (kScale * kScale);
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, kScale);
    const size_t w = size_t(clip.width);
    std::vector<double> blockCb(w / 2 + 1), blockCr(w / 2 + 1);
    for (auto& frame : probe.moved.frames) {
        std::vector<int16_t> moves(frame.size(), 0);
        for (size_t y = 0; y < size_t(clip.height); ++y) {
            if (y % 2 == 0) {
                for (size_t b = 0; b < blockCb.size(); ++b) blockCb[b] = normal(random), blockCr[b] = normal(random);
            }
            for (size_t x = 0; x < w; ++x) {
                const double dy = noise.luma * normal(random);
                const double dcb = cb.fine * normal(random) + cb.blocks * blockCb[x / 2];
                const double dcr = cr.fine * normal(random) + cr.blocks * blockCr[x / 2];
                const double delta[3] = {dy + kB * dcb, dy - kGb * dcb - kGr * dcr, dy + kR * dcr};
                for (size_t p = 0; p < 3; ++p) {
                    const size_t i = (y * w + x) * 4 + p;
                    const int32_t moved = std::clamp(int32_t(std::lround(frame[i] + delta[p])), 0, 255);
                    moves[i] = int16_t(moved - frame[i]);
                    frame[i] = uint8_t(moved);
                }
            }
        }
        probe.moves.push_back(std::move(moves));
    }
    return probe;
}

// Runs candidates over clips of one size, in `passes` passes on every core.
// Settings without dynamic reduction keep no state from frame to frame, so
// one Denoiser serves all of them (fresh engines would spend more time
// clearing memory than denoising a crop); with it, each clip gets a fresh
// one, whose history starts at the clip's first frame.
class CandidateRunner {
public:
    CandidateRunner(const CpuFeatures& cpu, int32_t passes) : cpu_(cpu), passes_(passes) {}

    // The clip's frames denoised in order into `out`; frames the denoiser
    // cannot take stay as they are.
    void Denoise(const Clip& clip, const TFilterSettings& settings, std::vector<std::vector<uint8_t>>& out) {
        std::unique_ptr<Denoiser> fresh;
        if (settings.DynamicDeNoise != 0 || !reused_) fresh = MakeDenoiser();
        Denoiser& denoiser = fresh ? *fresh : *reused_;
        const bool ready =
            denoiser.Configure({clip.width, clip.height, clip.width * 4}, settings) == DenoiserStatus::Ok;
        out.resize(clip.frames.size());
        for (size_t f = 0; f < clip.frames.size(); ++f) {
            out[f].resize(clip.frames[f].size());
            if (ready) denoiser.Process(clip.PictureOf(clip.frames[f].data()), clip.PictureOf(out[f].data()));
            else out[f] = clip.frames[f];
        }
        if (fresh && settings.DynamicDeNoise == 0) reused_ = std::move(fresh);
    }

private:
    std::unique_ptr<Denoiser> MakeDenoiser() const {
        const int32_t threads = int32_t(std::max(1u, std::thread::hardware_concurrency()));
        return std::make_unique<Denoiser>(cpu_, DenoiserOptions{.keepAlpha = true, .passes = passes_, .threads = threads});
    }

    const CpuFeatures cpu_;
    const int32_t passes_;
    std::unique_ptr<Denoiser> reused_;
};

// Stein's estimate per value, in parts: the error left against the noisy
// clip, the noise variance, and the divergence term (twice the noise
// covariance times the response to the probe). Their sum, residual -
// variance + divergence, estimates the error against the clean clip.
// `clipped` is the part of the variance that 8 bits clip away near black
// and white. It hardly differs between candidates, so the search leaves it
// out; the prediction adds it back, and takes it as the measure of how far
// the clip strays from the model (the divergence term follows clipping only
// partly: a probe's move into the clipped range is lost).
struct SureParts {
    double residual = 0, variance = 0, divergence = 0, clipped = 0;
    double Risk() const { return residual - variance + divergence; }
    double Predicted() const { return Risk() + clipped; }
};

// Eight bits clip the noise of values near black and white: the mean square
// of clamp(x + n, 0, 255) - x for Gaussian n, as a share of n's variance,
// for each clean value x.
std::array<double, 256> ClippedNoiseShares(double variance) {
    std::array<double, 256> shares;
    shares.fill(1.0);
    if (variance <= 0) return shares;
    const double sigma = std::sqrt(variance);
    auto cdf = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
    auto pdf = [](double z) { return std::exp(-0.5 * z * z) / std::sqrt(2.0 * std::acos(-1.0)); };
    for (int32_t x = 0; x < 256; ++x) {
        const double low = -x / sigma, high = (255 - x) / sigma;  // the bounds, in deviations of the noise
        shares[size_t(x)] = cdf(high) - cdf(low) + low * pdf(low) - high * pdf(high) + low * low * cdf(low) +
                            high * high * (1.0 - cdf(high));
    }
    return shares;
}

// The denoised clip and probe of one candidate, kept from one to the next.
struct CandidateFrames {
    std::vector<std::vector<uint8_t>> plain, moved;
};

SureParts Sure(const Clip& clip, const Probe& probe, const NoiseModel& model, const TFilterSettings& settings,
               CandidateRunner& runner, CandidateFrames& frames) {
    runner.Denoise(clip, settings, frames.plain);
    runner.Denoise(probe.moved, settings, frames.moved);
    const auto& plain = frames.plain;
    const auto& moved = frames.moved;
    // The denoised value stands for the clean one.
    const std::array<double, 256> shares[3] = {ClippedNoiseShares(model.variance[0]),
                                               ClippedNoiseShares(model.variance[1]),
                                               ClippedNoiseShares(model.variance[2])};
    SureParts parts;
    size_t count = 0;
    for (size_t f = 0; f < clip.frames.size(); ++f) {
        const auto& y = clip.frames[f];
        for (size_t i = 0; i < y.size(); ++i) {
            const size_t p = i % 4;
            if (p == 3 || (!probe.judged.empty() && !probe.judged[f][i])) continue;
            const double residual = double(plain[f][i]) - double(y[i]);
            const double response = double(probe.moves[f][i]) * (double(moved[f][i]) - double(plain[f][i]));
            parts.residual += residual * residual;
            parts.variance += model.variance[p];
            parts.divergence += 2.0 * probe.weight[p] * response;
            parts.clipped += model.variance[p] * (1.0 - shares[p][plain[f][i]]);
            ++count;
        }
    }
    if (count == 0) return parts;
    parts.residual /= double(count);
    parts.variance /= double(count);
    parts.divergence /= double(count);
    parts.clipped /= double(count);
    return parts;
}

// The searched fields of a settings block, in a form that orders and compares.
using Key = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>;  // spot, luma, colour, sharp%, dynamic

TFilterSettings FromKey(const Key& k) {
    TFilterSettings s = BuiltInSettings();
    s.SpotSize = std::get<0>(k);
    s.LuminanceLevel = float(std::get<1>(k));
    s.ColorLevel = float(std::get<2>(k));
    s.Sharp = float(std::get<3>(k)) / 100.0f;
    s.DynamicDeNoise = uint8_t(std::get<4>(k));
    return s;
}

// The share of the error without dynamic reduction that it must stay below
// to be turned on: a gain of 0.3 dB.
constexpr double kDynamicGain = 0.933;

// Coordinate descent over the fields: coarse steps for two rounds, then the
// levels again in fine steps around the best.
class Search {
public:
    Search(const Clip& clip, const Probe& probe, const NoiseModel& model, const CpuFeatures& cpu, int32_t passes)
        : clip_(clip), probe_(probe), model_(model), runner_(cpu, passes) {}

    const SureParts& Parts(const Key& k) {
        auto found = parts_.find(k);
        if (found == parts_.end()) {
            found = parts_.emplace(k, Sure(clip_, probe_, model_, FromKey(k), runner_, frames_)).first;
        }
        return found->second;
    }
    double Cost(const Key& k) { return Parts(k).Risk(); }

    template <size_t Field>
    void Improve(Key& best, const std::vector<int32_t>& values) {
        for (int32_t v : values) {
            Key k = best;
            std::get<Field>(k) = v;
            if (Cost(k) < Cost(best)) best = k;
        }
    }

    // Spot size and luma level trade against each other (a larger spot wants
    // a lower level), so each spot size is tried with its own best level:
    // moving one at a time stops at the first spot size whose level fits.
    void ImproveSpot(Key& best, const std::vector<int32_t>& spots, const std::vector<int32_t>& lumas) {
        Key start = best;
        for (int32_t spot : spots) {
            Key k = start;
            std::get<0>(k) = spot;
            Improve<1>(k, lumas);
            if (Cost(k) < Cost(best)) best = k;
        }
    }

    // Dynamic reduction blends frames: where the picture moves, a small
    // predicted gain on a few frames often turns into a loss over the clip.
    // It stays on only for a clear gain.
    void DynamicOnlyForAGain(Key& best) {
        if (std::get<4>(best) == 0) return;
        Key off = best;
        std::get<4>(off) = 0;
        if (Cost(best) > kDynamicGain * Cost(off)) best = off;
    }

    int32_t Tried() const { return int32_t(parts_.size()); }

private:
    const Clip& clip_;
    const Probe& probe_;
    const NoiseModel& model_;
    CandidateRunner runner_;
    CandidateFrames frames_;
    std::map<Key, SureParts> parts_;
};

// The probe and the noise model that fit the measured noise.
Probe MakeProbe(const Clip& clip, const NoiseEstimate& noise, uint32_t seed, NoiseModel& model) {
    Probe probe;
    if (IndependentPerPlane(noise)) {
        const double sigma[3] = {noise.blue, noise.green, noise.red};
        for (int p = 0; p < 3; ++p) model.variance[p] = sigma[p] * sigma[p];
        probe = PlaneProbe(clip, noise, seed);
    } else {
        probe = ComponentProbe(clip, noise, seed, model);
    }
    return probe;
}

// A prediction is shown only where a small error of the noise estimate
// (kSigmaDoubt of its deviation), together with the part of the clipped
// variance that the divergence term may miss (kClippedDoubt of it), moves it
// by at most kPredictionTolerance dB either way, and where the noise fits the
// model it was made with.
constexpr double kSigmaDoubt = 0.03;
constexpr double kClippedDoubt = 0.5;
constexpr double kPredictionTolerance = 1.0;

double PsnrOf(double mse) { return 10.0 * std::log10(255.0 * 255.0 / mse); }

bool PredictionHolds(const SureParts& parts, bool independent, bool fullyMeasured) {
    const double risk = parts.Predicted();
    const double doubt = std::fabs((parts.variance - parts.divergence) * ((1 + kSigmaDoubt) * (1 + kSigmaDoubt) - 1)) +
                         kClippedDoubt * parts.clipped;
    if (!independent || !fullyMeasured || risk - doubt <= 0) return false;
    return PsnrOf(risk - doubt) - PsnrOf(risk + doubt) <= 2 * kPredictionTolerance;
}

// The lowest luma and colour levels for the noise: a plane with noise is
// never left untreated.
constexpr double kNoticeableNoise = 1.0;
constexpr double kFloorPerSigma = 2.0;

int32_t LevelFloor(double sigma) {
    return sigma < kNoticeableNoise ? 0 : std::min(64, int32_t(std::lround(kFloorPerSigma * sigma)));
}

// How far the noise could be measured: not at all, with gaps that the model
// fills (no prediction rests on those), or fully.
enum class Measurement { None, Gaps, Full };

// Below this share of the noisiest plane, a plane whose tiles are mostly
// clipped reads as quieter because of the clipping.
constexpr double kClippedShortfall = 0.75;

// The noise the search models. Clipping hides noise: a colour plane with too
// few unclipped tiles, or with mostly clipped tiles and noise well below the
// noisiest plane's, is raised to the noisiest plane measured on enough
// tiles. Luma and colour differences without enough tiles are dropped, which
// models the noise per plane.
Measurement ModelNoise(const NoiseEstimate& measured, NoiseEstimate& n) {
    n = measured;
    double* planes[3] = {&n.blue, &n.green, &n.red};
    double noisiest = -1.0;
    for (int p = 0; p < 3; ++p) {
        if (EnoughTiles(n.planeTiles[p])) noisiest = std::max(noisiest, *planes[p]);
    }
    Measurement result = Measurement::Full;
    // Pictures clipped nearly throughout (saturated colours, test patterns)
    // leave a few tiles: a rough reading, but a far better guide than none.
    if (noisiest < 0) {
        for (int p = 0; p < 3; ++p) {
            if (n.planeTiles[p].usable > 0) noisiest = std::max(noisiest, *planes[p]);
        }
        result = Measurement::Gaps;
    }
    if (noisiest < 0) return Measurement::None;
    for (int p = 0; p < 3; ++p) {
        const TileCount& tiles = n.planeTiles[p];
        if (EnoughTiles(tiles) && (MeasuredClosely(tiles) || *planes[p] >= kClippedShortfall * noisiest)) continue;
        *planes[p] = noisiest;
        result = Measurement::Gaps;
    }
    if (!EnoughTiles(n.pixelTiles)) {
        n.luma = n.cb = n.cr = n.cbBlocks = n.crBlocks = 0.0;
        result = Measurement::Gaps;
    }
    return result;
}

// Luma and colour differences of independent plane noise of deviation
// sigma, about: 0.67 sigma for luma, 0.62 sigma for Cb and Cr.
constexpr double kComponentPerPlane = 0.6;

std::vector<int32_t> Around(int32_t centre, int32_t reach, int32_t step) {
    std::vector<int32_t> values;
    for (int32_t v = centre - reach; v <= centre + reach; v += step) {
        if (v >= 0 && v <= 64) values.push_back(v);
    }
    return values;
}

// Stein's estimate of the settings on the whole frames.
SureParts WholeFrameParts(const std::vector<ConstPicture>& frames, const NoiseEstimate& noise,
                          const TFilterSettings& settings, const SuggestLimits& limits) {
    const Clip clip = CentreCrop(frames, INT32_MAX);
    NoiseModel model;
    const Probe probe = MakeProbe(clip, noise, limits.seed, model);
    CandidateRunner runner(limits.cpu, limits.passes);
    CandidateFrames denoised;
    return Sure(clip, probe, model, settings, runner, denoised);
}

}  // namespace

double PredictError(const std::vector<ConstPicture>& frames, const NoiseEstimate& noise,
                    const TFilterSettings& settings, uint32_t seed, const CpuFeatures& cpu,
                    int32_t passes) {
    SuggestLimits limits;
    limits.seed = seed;
    limits.cpu = cpu;
    limits.passes = passes;
    return WholeFrameParts(frames, noise, settings, limits).Predicted();
}

Suggestion SuggestSettings(const std::vector<ConstPicture>& frames, const SuggestLimits& limits) {
    Suggestion result;
    result.noise = EstimateNoise(frames);
    result.settings = BuiltInSettings();
    NoiseEstimate n;
    const Measurement measurement = ModelNoise(result.noise, n);
    result.measured = measurement != Measurement::None;
    if (!result.measured) return result;
    // Noise per plane is compared only where it is not clipped (JudgedValues):
    // a larger crop makes up for the values left out. Noise made in luma and
    // colour differences is clipped there, before the planes are made, where
    // 0 and 255 of a plane do not show it: all values count.
    const bool perPlane = IndependentPerPlane(n);
    const Clip clip = CentreCrop(frames, perPlane ? limits.cropSide * 3 / 2 : limits.cropSide);
    NoiseModel model;
    Probe probe = clip.frames.empty() ? Probe{} : MakeProbe(clip, n, limits.seed, model);
    result.noisyMse = (model.variance[0] + model.variance[1] + model.variance[2]) / 3.0;
    if (clip.frames.empty()) return result;
    // The prediction below is for all values of the frames.
    if (perPlane) probe.judged = JudgedValues(clip);
    // Where luma and colour differences could not be measured, the planes
    // set the floors.
    const double planes = EnoughTiles(n.pixelTiles) ? 0.0 : kComponentPerPlane * std::max({n.blue, n.green, n.red});
    const int32_t lumaFloor = LevelFloor(std::max(n.luma, planes));
    // Noise whose finest detail a codec removed (read on the coarser scale)
    // lies in the coarser levels, which spot size 1 leaves alone; and the
    // codec's colour error, at least as strong as its luma error, lies
    // coarser still than the colour readings reach (x264 at CRF 23: colour
    // read as 0.5 where 3.6 was present), so colour is treated at least as
    // firmly as luma.
    const int32_t colourFloor = std::max(n.coarseTaken ? lumaFloor : 0,
                                         LevelFloor(std::max({n.cb, n.cr, n.cbBlocks, n.crBlocks, planes})));
    const std::vector<int32_t> spots = n.coarseTaken ? std::vector<int32_t>{2, 3, 4} : std::vector<int32_t>{1, 2, 3, 4};
    auto from = [](int32_t floor, std::vector<int32_t> values) {
        values.erase(std::remove_if(values.begin(), values.end(), [floor](int32_t v) { return v < floor; }),
                     values.end());
        if (values.empty() || values.front() != floor) values.insert(values.begin(), floor);
        return values;
    };
    const std::vector<int32_t> coarse = {0, 8, 16, 24, 32, 40, 48, 56, 64};
    auto descend = [&](Search& search, Key& best, bool spot) {
        for (int round = 0; round < 2; ++round) {
            search.Improve<1>(best, from(lumaFloor, coarse));
            search.Improve<2>(best, from(colourFloor, coarse));
            if (spot) search.ImproveSpot(best, spots, from(lumaFloor, coarse));
            search.Improve<4>(best, {0, 1});
            search.Improve<3>(best, {85, 100, 115});
        }
        search.Improve<1>(best, from(lumaFloor, Around(std::get<1>(best), 6, 2)));
        search.Improve<2>(best, from(colourFloor, Around(std::get<2>(best), 6, 2)));
    };
    // Several passes start from the settings for one. Noise made in luma and
    // colour differences (video, often correlated between neighbours, which
    // the probe does not model) keeps the spot size of one pass: searched
    // for several passes it came out one size too small, about 1 dB below.
    Key best{2, std::max(16, lumaFloor), std::max(16, colourFloor), 100, 0};
    Search single(clip, probe, model, limits.cpu, 1);
    descend(single, best, true);
    Search search(clip, probe, model, limits.cpu, limits.passes);
    if (limits.passes > 1) descend(search, best, perPlane);
    (limits.passes > 1 ? search : single).DynamicOnlyForAGain(best);
    result.candidatesTried = single.Tried() + (limits.passes > 1 ? search.Tried() : 0);
    result.settings = FromKey(best);
    if (!limits.predict) return result;
    // The search needs only the crop; the prediction is for the frames.
    const SureParts parts = WholeFrameParts(frames, n, FromKey(best), limits);
    result.predictedMse = parts.Predicted();
    // Noise read on the coarser scale is not white, as the model takes it;
    // below noticeable noise, the error left is whatever the clip's source
    // (a codec, say) made, which no noise measure sees.
    const bool noticeable = std::max({n.blue, n.green, n.red}) >= kNoticeableNoise;
    result.predicted = PredictionHolds(parts, IndependentPerPlane(n),
                                       measurement == Measurement::Full && !n.coarseTaken && noticeable);
    return result;
}

double LargestNoise(const Suggestion& suggestion) {
    const NoiseEstimate& n = suggestion.noise;
    return std::max({n.red, n.green, n.blue});
}

bool NearlyClean(const Suggestion& suggestion) {
    return suggestion.measured && LargestNoise(suggestion) < kNoticeableNoise;
}

void ApplySuggestion(const Suggestion& suggestion, TFilterSettings& settings) {
    if (!suggestion.measured) return;
    const TFilterSettings& s = suggestion.settings;
    settings.SpotSize = s.SpotSize;
    settings.LuminanceLevel = s.LuminanceLevel;
    settings.ColorLevel = s.ColorLevel;
    settings.Sharp = s.Sharp;
    settings.DynamicDeNoise = s.DynamicDeNoise;
}

}  // namespace corvane::analysis
