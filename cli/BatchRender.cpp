#include "BatchRender.h"

#include "Exception.h"
#include "FileWatch.h"
#include "Parallel.h"
#include "PictureKinds.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <set>

namespace mirvane {

namespace {

namespace fs = std::filesystem;

// Pictures rendered at once at most: each holds a temporary file while it saves, and the
// table that signals clean up from has room for 64.
constexpr unsigned kMostPicturesAtOnce = 32;
// How long no picture may be written to before a change counts as done.
constexpr std::chrono::milliseconds kQuiet{200};
// Failed pictures named in the summary; the rest are counted.
constexpr std::size_t kNamedFailures = 10;

// The base's own format, told by its content, and where it cannot be read by its name.
TOutputFormat OwnFormatOf(const std::string& base) {
    switch (ContentOfFile(base)) {
    case TContent::Png:
    case TContent::Jpeg: return TOutputFormat::Png;
    case TContent::Bitmap: return TOutputFormat::Bitmap;
    case TContent::Other: break;
    }
    return NamesPng(base) || NamesJpeg(base) ? TOutputFormat::Png : TOutputFormat::Bitmap;
}


std::string Duration(double seconds) {
    const auto whole = std::int64_t(seconds + 0.5);
    const std::int64_t minutes = whole / 60, rest = whole % 60;
    return std::to_string(minutes) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

// The progress line and the messages, which come from several threads.
class TBatchLog {
public:
    TBatchLog(std::size_t total, std::ostream& err, bool progress, const std::function<void(const std::string&)>& report)
        : total_(total), err_(err), progress_(progress), report_(report), start_(std::chrono::steady_clock::now()) {}

    void Done(const TBatchPicture& picture, const std::string* failure) {
        const std::lock_guard lock(mutex_);
        ++done_;
        if (failure) {
            failed_.push_back(picture.Base);
            if (progress_) err_ << "\r\33[K";  // the progress line gives way to the message
            report_(*failure);
        }
        if (!progress_) return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double rate = seconds > 0 ? double(done_) / seconds : 0;
        err_ << "\r\33[Kmirvane-render: " << done_ << " of " << total_ << " pictures";
        if (rate > 0)
            err_ << ", " << (rate >= 10 ? std::to_string(std::int64_t(rate)) : std::to_string(rate).substr(0, 4))
                 << " a second, " << Duration(double(total_ - done_) / rate) << " left";
        if (done_ == total_) err_ << "\n";
        err_.flush();
    }

    std::size_t Summarise() {
        if (failed_.empty()) return 0;
        std::sort(failed_.begin(), failed_.end());
        std::string names;
        for (std::size_t i = 0; i < failed_.size() && i < kNamedFailures; ++i) names += (i ? ", " : "") + failed_[i];
        if (failed_.size() > kNamedFailures) names += " and " + std::to_string(failed_.size() - kNamedFailures) + " more";
        report_(std::to_string(failed_.size()) + " of " + std::to_string(total_) + " pictures failed: " + names);
        return failed_.size();
    }

private:
    std::size_t total_;
    std::ostream& err_;
    bool progress_;
    const std::function<void(const std::string&)>& report_;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::size_t done_ = 0;
    std::vector<std::string> failed_;
};

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

std::vector<TBatchPicture> PlanBatch(const TBatch& batch) {
    std::error_code error;
    if (!fs::is_directory(batch.Folder, error))
        throw Exception("output folder " + batch.Folder + ": " + (fs::exists(batch.Folder, error) ? "not a folder" : "no such folder"));
    std::vector<TBatchPicture> pictures;
    std::map<std::string, std::string> baseOf;  // each output, and the base it is for
    for (const std::string& base : batch.Bases) {
        const TOutputFormat format = batch.Format.value_or(OwnFormatOf(base));
        const std::string stem = fs::path(base).stem().string();
        const std::string output =
            (fs::path(batch.Folder) / (stem + (format == TOutputFormat::Png ? ".png" : ".bmp"))).lexically_normal().string();
        if (const auto [at, added] = baseOf.emplace(output, base); !added)
            throw Exception("base pictures " + at->second + " and " + base + " would both be rendered into " + output);
        for (const std::string& other : batch.Bases)
            if (SameFile(output, other)) throw Exception(output + " would replace the base picture " + other);
        const std::pair<const char*, const std::string*> maps[] = {
            {"shadow map", &batch.Shadow}, {"light map", &batch.Light}, {"flag map", &batch.Flags}};
        for (const auto& [role, name] : maps)
            if (!name->empty() && SameFile(output, *name)) throw Exception(output + " would replace the " + role + " " + *name);
        pictures.push_back({base, output, format});
    }
    return pictures;
}

std::size_t RunBatch(const std::vector<TBatchPicture>& pictures, unsigned threads,
                     const std::function<void(const TBatchPicture&)>& render,
                     const std::function<void(const std::string& message)>& report, std::ostream& err,
                     bool progress) {
    TBatchLog log(pictures.size(), err, progress, report);
    const auto one = [&](std::size_t i) {
        std::string failure;
        try {
            render(pictures[i]);
        } catch (const Exception& e) {
            failure = e.Message();
        } catch (const std::bad_alloc&) {
            failure = "out of memory";
        } catch (const std::exception& e) {
            // From the standard library (a thread that could not start, say): its own words.
            failure = e.what();
        }
        log.Done(pictures[i], failure.empty() ? nullptr : &failure);
    };
    // Enough pictures keep every thread busy with one each, each rendered on its thread
    // alone (a team inside a team's work runs on one thread); fewer go one after another,
    // each with every thread.
    const unsigned atOnce = std::min(threads, kMostPicturesAtOnce);
    if (pictures.size() >= atOnce && atOnce > 1) {
        ShareOutInOrder(
            pictures.size(), atOnce, [](unsigned) { return 0; }, [&](int, std::size_t i) { one(i); });
    } else {
        for (std::size_t i = 0; i < pictures.size(); ++i) one(i);
    }
    return log.Summarise();
}

void RenderOnChanges(const std::vector<TBatchPicture>& pictures, const std::vector<std::string>& maps, unsigned threads,
                     TFileWatch& watch, const std::function<void(const TBatchPicture&)>& render,
                     const std::function<void(const std::string& message)>& report, std::ostream& err) {
    std::mutex saying;
    const auto renderAndSay = [&](const TBatchPicture& picture) {
        render(picture);
        const std::lock_guard lock(saying);
        report("rendered " + picture.Output);
    };
    for (;;) {
        std::set<std::string> changed = watch.Wait(kQuiet);
        while (!changed.empty()) {
            const bool mapChanged = std::any_of(maps.begin(), maps.end(), [&](const std::string& map) { return changed.count(map) != 0; });
            std::vector<TBatchPicture> again;
            for (const TBatchPicture& picture : pictures)
                if (mapChanged || changed.count(picture.Base) != 0) again.push_back(picture);
            std::vector<std::string> failures;
            RunBatch(
                again, threads, renderAndSay,
                [&](const std::string& message) {
                    const std::lock_guard lock(saying);
                    failures.push_back(message);
                },
                err, false);
            changed = watch.ChangedWithin(kQuiet);
            // Failures of a picture that changed again are those of a half-written file.
            if (!changed.empty() && !failures.empty()) {
                for (const TBatchPicture& picture : again) changed.insert(picture.Base);
                continue;
            }
            for (const std::string& failure : failures) report(failure);
        }
    }
}

}  // namespace mirvane
