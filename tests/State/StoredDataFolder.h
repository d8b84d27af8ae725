#pragma once
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/DataFolderHold.h"
#include "Heltor/Platform/DesktopNotifications.h"
#include "Heltor/Services/Insights/InsightEngine.h"
#include "Heltor/Services/Stores/HistoricalMetricHistoryStore.h"
#include "Heltor/Services/Stores/OlvaneBaselineStore.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/InsightSources.h"
#include "Heltor/State/StoreSources.h"
#include "Services/Stores/StoreTestSupport.h"
#include "support/HeldDataFolder.h"
#include "support/ReadOnlyFolder.h"

namespace heltor::testing {

// The application's own minute history and baseline in a data folder of the test's, holding what
// a run left there, for a hub to erase; and what keeps an erase from removing them on a user's
// machine.
struct StoredDataFolder {
    // What stands in an erase's way.
    enum class Obstacle {
        readOnlyFolder,           // the folder refuses new and removed files; the files stay writable
        readOnlyFolderAndFiles,   // the same, and the history file is read-only too
        baselineIsAFolder,        // a folder stands where the baseline file was: nothing replaces it
        historyHeldAndBaselineIsAFolder,  // another process holds the history's lock, and the above
    };

    // Stores `samples` (a minute apart or more, up to the clock's now) in the history and learns
    // each in the baseline.
    StoredDataFolder(std::shared_ptr<Clock> clock, const std::vector<HistoricalMetricSample>& samples)
        : clock(clock) {
        history = std::make_shared<HistoricalMetricHistoryStore>(folder, clock, std::chrono::milliseconds(100));
        baseline = std::make_shared<OlvaneBaselineStore>(folder, clock);
        for (const auto& s : samples) {
            history->append(s);
            baseline->observe(completeReading(s.cpuUsage), s.timestamp);
        }
        baseline->flush();
        storedBaseline = slurp(baselineFile());
    }

    std::string historyFile() const { return folder + "/" + HistoricalMetricHistoryStore::fileName; }
    std::string baselineFile() const { return folder + "/" + OlvaneBaselineStore::fileName; }
    std::string insightsFile() const { return folder + "/insights.json"; }

    // The hub's services with these stores in place of their fakes; once the folder is another
    // application's (keptByAnother), the application's own stores and insight log over it, as
    // the running application makes them, and its hold beside that one.
    AppStateServices plugInto(AppStateServices s) const {
        if (!hold) {
            s.history = std::make_shared<HistoryStoreSource>(history);
            s.baseline = std::make_shared<BaselineStoreSource>(baseline);
            return s;
        }
        s.history = std::make_shared<HistoryStoreSource>(
            std::make_shared<HistoricalMetricHistoryStore>(folder, clock, std::chrono::milliseconds(100), hold));
        s.baseline = std::make_shared<BaselineStoreSource>(std::make_shared<OlvaneBaselineStore>(folder, clock, hold));
        InsightEngine::Options options;
        options.filePath = insightsFile();
        options.clock = clock;
        options.notifications = std::make_shared<SilentCenter>();
        options.dataFolder = hold;
        s.insights = std::make_shared<InsightEngineSource>(std::move(options));
        s.dataFolder = hold;
        return s;
    }

    // Another application holds the folder, with `insights` in its insight log: a hub plugged in
    // from now on runs beside it.
    void keptByAnother(const std::vector<Insight>& insights) {
        createDirectories(folder, 0700);
        spit(insightsFile(), *encodeInsights(insights));
        other = std::make_unique<FileLock>(folder + "/app.lock", FileLock::Wait::no);
        if (!other->held()) ADD_FAILURE() << "the folder's lock could not be taken";
        hold = DataFolderHold::besideHolder(folder + "/app.lock");
    }

    // The same for each way this application's hold refuses every write (HeldDataFolder's
    // refusals): beside or lost to another, or without the folder's lock while an obstacle stands
    // in its way. Gives why the hold says it refuses.
    NotKept refusing(const HeldDataFolder::Refusal& r, const std::vector<Insight>& insights) {
        createDirectories(folder, 0700);
        spit(insightsFile(), *encodeInsights(insights));
        held = std::make_unique<HeldDataFolder>(folder);
        hold = held->refusing(r, lockObstacle);
        if (!hold) ADD_FAILURE() << "the hold could not be made " << r.what;
        return held->notKept(r);
    }

    // This application keeps the folder alone, its lock taken as at launch, with `insights` in its
    // insight log.
    void keptHere(const std::vector<Insight>& insights) {
        createDirectories(folder, 0700);
        spit(insightsFile(), *encodeInsights(insights));
        held = std::make_unique<HeldDataFolder>(folder);
        hold = held->holding();
        if (!hold) ADD_FAILURE() << "the folder's lock could not be taken";
    }

    // Every file of the folder with its bytes and identity.
    std::map<std::string, std::string> files() const { return filesIn(folder); }

    // Puts the obstacle in place until the guard goes.
    std::shared_ptr<void> obstruct(Obstacle o) {
        const auto readOnly = [](std::shared_ptr<ReadOnlyFolder> guard) {
            if (!guard->ok()) ADD_FAILURE() << "the folder could not be made read-only";
            return guard;
        };
        switch (o) {
            case Obstacle::readOnlyFolder:
                return readOnly(std::make_shared<ReadOnlyFolder>(folder));
            case Obstacle::readOnlyFolderAndFiles:
                return readOnly(std::make_shared<ReadOnlyFolder>(folder, std::vector<std::string>{historyFile()}));
            case Obstacle::baselineIsAFolder:
                baselineInAFolder();
                return nullptr;
            case Obstacle::historyHeldAndBaselineIsAFolder:
                baselineInAFolder();
                return std::make_shared<FileLock>(historyFile() + ".lock");
        }
        return nullptr;
    }

    // What the baseline file still holds: the text it held before the erase when it stayed.
    std::string baselineLeft() const {
        struct stat st {};
        if (::stat(baselineFile().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return slurp(baselineFile() + "/kept");
        return slurp(baselineFile());
    }

    QTemporaryDir tmp;
    std::string folder = tmp.path().toStdString() + "/Vexlor";
    std::shared_ptr<Clock> clock;
    std::shared_ptr<DataFolderHold> hold;  // this application's, once it keeps the folder or another does
    std::unique_ptr<FileLock> other;       // the other application's lock
    std::unique_ptr<HeldDataFolder> held;  // once refusing: the folder's lock and the other application
    std::shared_ptr<void> lockObstacle;    // what stands in the lock's way, until it goes
    std::shared_ptr<HistoricalMetricHistoryStore> history;
    std::shared_ptr<OlvaneBaselineStore> baseline;
    std::string storedBaseline;  // the file's text before any erase

private:
    // Notifications go nowhere.
    struct SilentCenter final : NotificationCenter {
        void add(const NotificationRequest&, NotificationCompletion) override {}
    };

    void baselineInAFolder() {
        std::filesystem::remove(baselineFile());
        std::filesystem::create_directory(baselineFile());
        spit(baselineFile() + "/kept", storedBaseline);
    }
};

}  // namespace heltor::testing
