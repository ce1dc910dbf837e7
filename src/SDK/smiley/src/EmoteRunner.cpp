// The player: registry, player thread and the rules between smileys.
#include "smiley/EmoteRunner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/Unicode.h"
#include "graphics/GFXAccessory.h"
#include "graphics/GFXObject.h"

namespace {

// Step of the polling in waitForStopFlash; the lock is free during each step, so the player's tick
// can carry out the marked stops.
constexpr DWORD kStopFlashPollMs = 30;
// Counts towards the period: with a period of 50 a disabled pass sleeps once, with 100 it sleeps
// these 50 ms and then the 50 that are left.
constexpr DWORD kDisabledSleepMs = 50;
// Longest key accepted, without its terminator: initSmiley copies up to 260 bytes, so
// m_szAccessoryKey must not be smaller than that.
constexpr size_t kMaxKey = 259;

// The first tick of the process is shared by every player on the same clock, so a
// player made later starts with the time already elapsed. Entries of test clocks go
// with their last player.
struct FirstTicks {
    std::mutex mutex;
    // The flag is needed because 0 is a valid tick: a fresh entry holds {false, 0}, which must not
    // pass for a tick already taken.
    std::map<const dova::Clock*, std::pair<bool, DWORD>> firstTick;  // taken, value
    std::map<const dova::Clock*, int> users;
};
FirstTicks& firstTicks() {
    static FirstTicks t;
    return t;
}

// The first caller's tick is kept and later callers get that one back. If one player first asks at
// tick 1000 and another at 5000, both get 1000, so the second starts with 4000 ms elapsed.
DWORD firstTickOf(const dova::Clock& clock, DWORD now) {
    FirstTicks& t = firstTicks();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto& entry = t.firstTick[&clock];
    if (!entry.first) entry = {true, now};
    return entry.second;
}

void addClockUser(const dova::Clock& clock) {
    FirstTicks& t = firstTicks();
    std::lock_guard<std::mutex> lock(t.mutex);
    ++t.users[&clock];
}

void removeClockUser(const dova::Clock& clock) {
    FirstTicks& t = firstTicks();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The count drops for the system clock too, but its first tick stays for the life of the
    // process. Other clocks are keyed by address, so a stale entry would hand its old tick to a
    // later clock placed at the same address.
    if (--t.users[&clock] > 0 || &clock == &dova::Clock::system()) return;
    t.users.erase(&clock);
    t.firstTick.erase(&clock);
}

// The comparison is exact, case included, and a null definition belongs to no group.
bool groupIs(PSmileys::PSmiley* def, const char* group) {
    return def && def->getGroup().str() == group;
}

bool isAccessoryOrStandard(PSmileys::PSmiley* def) {
    return groupIs(def, "ACCESSORY") || groupIs(def, "STANDARD");
}

// An "ACCESSORY" smiley with an "IMAGE" accessory on the "BACKGROUND" layer.
bool isImageBackgroundSmiley(CSmiley* smiley) {
    if (!smiley || !groupIs(smiley->getPSmiley(), "ACCESSORY")) return false;
    PSmileys::PSmiley::PDefinition* def = smiley->getDefinition();
    if (!def) return false;
    auto* list = def->getAccessoryList();
    for (INT_PTR i = 0; i < list->GetSize(); ++i) {
        auto* a = list->GetAt(i);
        // The layer that counts is the one in the accessory's mode, not the accessory's own layer
        // field.
        if (a && a->getType().str() == "IMAGE" && a->getMode()->getLayer().str() == "BACKGROUND") return true;
    }
    return false;
}

void printBanner() {
    const std::string border = "|" + std::string(62, '-') + "|\n";
    const std::string blank = "|" + std::string(62, ' ') + "|\n";
    // The bar and 21 spaces plus the 20 letters of the title make 42 characters; padding with 63 -
    // 42 = 21 spaces puts the closing bar in column 64, in line with the border.
    std::string text = "|" + std::string(21, ' ') + "EMOTE RUNNER STARTED";
    text += std::string(63 - text.size(), ' ') + "|\n";
    std::printf("\n%s%s%s%s%s", border.c_str(), blank.c_str(), text.c_str(), blank.c_str(), border.c_str());
    std::fflush(stdout);
}

}  // namespace

CEmoteRunner::CEmoteRunner(GFXViewManager* manager) : CEmoteRunner(manager, 50) {}

CEmoteRunner::CEmoteRunner(GFXViewManager* manager, int periodMs)
    : CEmoteRunner(manager, periodMs, dova::Clock::system()) {}

// Only registers with the clock; the thread starts in initialize. The clock must outlive the
// player, because the destructor still uses it.
CEmoteRunner::CEmoteRunner(GFXViewManager* manager, int periodMs, dova::Clock& clock)
    : m_clock(clock), m_nPeriod(periodMs), m_pViewManager(manager) {
    addClockUser(m_clock);
}

CEmoteRunner::~CEmoteRunner() {
    {
        // The player thread tests m_bInited under this mutex before it waits. Clearing the flag
        // under the same mutex keeps the change from falling between that test and the wait, where
        // the wake-up would be lost and the join would last a whole sleep.
        std::lock_guard<std::mutex> lock(m_sleepMutex);
        m_bInited.store(false);
    }
    m_wake.notify_all();
    // Joined before anything is freed, so no tick can be using a smiley. With m_bInited false,
    // isTicking is false as well, and the stops in releaseAllSmiley run directly instead of
    // waiting for a tick.
    m_pThread.join();
    releaseAllSmiley();
    removeClockUser(m_clock);
}

// Without a list or smoothings nothing changes and the current state is returned; a null sound
// manager is accepted. Calling it again on a running player swaps the three pointers and leaves
// the thread alone.
bool CEmoteRunner::initialize(SmileysList* smileysList, PSmoothings* smoothings,
                              CSoundManager* soundManager) {
    if (smileysList && smoothings) {
        {
            std::lock_guard<std::recursive_mutex> lock(m_csLock);
            m_pSmileysList = smileysList;
            m_pSoundManager = soundManager;
            m_pSmoothings = smoothings;
        }
        startPlayer();
    }
    return isInited();
}

bool CEmoteRunner::startPlayer() {
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    if (!m_bInited.load()) {
        // Set before the thread starts, because the thread's loop tests it at once and would end
        // if it were still false. A failed start takes both flags back, so a later call can try
        // again.
        m_bInited.store(true);
        printBanner();
        m_bThreadRunning.store(true);
        if (!m_pThread.start([this] { playerThread(); })) {
            m_bThreadRunning.store(false);
            m_bInited.store(false);
        }
    }
    return m_bInited.load();
}

void CEmoteRunner::playerThread() {
    GFXAccessory::initFlashSystem();
    while (m_bInited.load()) {
        const DWORD t0 = m_clock.tickCount();
        // Taken before the enabled test, so time spent disabled counts as elapsed too. The elapsed
        // time is a DWORD difference and stays right when the tick counter wraps: a first tick of
        // 0xFFFFFFF0 and a current one of 0x10 give 32 ms.
        const DWORD first = firstTickOf(m_clock, t0);
        if (!m_bEnableProcess.load()) {
            ++m_nPasses;
            // Taken without the lock: callers must not starve while nothing plays.
            playerSleep(kDisabledSleepMs);
        } else {
            {
                std::lock_guard<std::recursive_mutex> lock(m_csLock);
                // The tick's time is read once the lock is held: a smiley started while this tick
                // waited for it would otherwise begin its play at a time before its start, and end
                // that much early.
                processSmileys(static_cast<double>(static_cast<DWORD>(m_clock.tickCount() - first)));
            }
            ++m_nPasses;
        }
        // Includes the wait for the lock and the disabled sleep. With a period of 50, a pass that
        // took 12 ms sleeps another 38, and one that took 60 is followed by the next at once.
        const DWORD work = m_clock.tickCount() - t0;
        // Compared as long long because a negative period would turn into a huge unsigned number;
        // this way a period of zero or less simply means no sleep.
        if (static_cast<long long>(work) < m_nPeriod) playerSleep(static_cast<DWORD>(m_nPeriod - work));
    }
    m_bThreadRunning.store(false);
}

// Ends early when the destructor clears m_bInited and notifies m_wake, so shutting down does not
// have to sit out the period.
void CEmoteRunner::playerSleep(DWORD ms) {
    std::unique_lock<std::mutex> lock(m_sleepMutex);
    m_clock.waitFor(lock, m_wake, ms, [this] { return !m_bInited.load(); });
}

// Runs with m_csLock held by the caller. The enabled flag is tested again because it may have been
// cleared while the thread waited for that lock.
void CEmoteRunner::processSmileys(double nowMs) {
    if (!m_bEnableProcess.load()) return;
    // Index loop: a smiley's layer rule may stop others, never add or remove entries.
    for (size_t i = 0; i < m_arrPlayingSmileys.size(); ++i) {
        CSmiley* s = m_arrPlayingSmileys[i];
        if (!s) continue;
        s->setSoundMute(m_bSoundMute.load());
        s->update(nowMs);
    }
}

// Tells whether a stop mark will be carried out by a coming tick. A thread that runs but is
// disabled does not count, since its passes skip processSmileys.
bool CEmoteRunner::isTicking() const {
    return m_bInited.load() && m_bThreadRunning.load() && m_bEnableProcess.load();
}

// Matches by name, ignoring case, not by pointer: two definitions named "Hat" and "hat" share one
// smiley. Smileys whose build failed are not searched.
CSmiley* CEmoteRunner::findRegistered(PSmileys::PSmiley* definition) const {
    if (!definition) return nullptr;
    const std::string name = definition->getName().str();
    for (CSmiley* s : m_arrSmileys)
        if (s && dova::equalsNoCase(s->getName().str(), name)) return s;
    return nullptr;
}

// Searches by name in list order, so when two collections hold the same name the earlier one wins.
// The keyed initSmiley does not need this, as its caller passes the collection.
PSmileys* CEmoteRunner::findOwningCollection(PSmileys::PSmiley* definition) const {
    if (!m_pSmileysList || !definition) return nullptr;
    const std::string name = definition->getName().str();
    for (INT_PTR i = 0; i < m_pSmileysList->GetSize(); ++i) {
        PSmileys* smileys = m_pSmileysList->GetAt(i);
        if (!smileys) continue;
        auto* list = smileys->getSmileyList();
        for (INT_PTR j = 0; j < list->GetSize(); ++j) {
            PSmileys::PSmiley* d = list->GetAt(j);
            if (d && dova::equalsNoCase(d->getName().str(), name)) return smileys;
        }
    }
    return nullptr;
}

CSmiley* CEmoteRunner::initSmiley(PSmileys::PSmiley* definition, PScene* scene, GFXView* view,
                                  GFXObject* object) {
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    // A smiley already registered is returned as it is; the scene, view and object of this call
    // are then ignored.
    if (CSmiley* s = findRegistered(definition)) return s;
    return createSmiley(definition, scene, view, object);
}

CSmiley* CEmoteRunner::createSmiley(PSmileys::PSmiley* definition, PScene* scene, GFXView* view,
                                    GFXObject* object) {
    if (!definition || !scene || !view || !object || !m_pViewManager) return nullptr;
    // Loaded on demand with the first definition that allows it. After a failed load the pointer
    // is still null, so the next smiley created tries again.
    if (!m_pDefault3DAccessory) loadDefault3DAccessory(definition);
    auto* s = new CSmiley(scene, view, object, m_pViewManager);
    s->setSoundMute(m_bSoundMute.load());
    s->setDefault3DAccessory(m_pDefault3DAccessory);
    // The lists are passed by address: the smileys work on the player's own vectors, which is how
    // the rules between them see each other's entries.
    s->setLayerOrderList(&m_arrLayerOrder);
    s->setAccessoryInstanceList(&m_arr3DAccessoryInstances);
    s->setSmoothings(m_pSmoothings);
    s->setSoundManager(m_pSoundManager);
    s->setPSmileys(findOwningCollection(definition));
    s->setGFXObject(object);
    s->setPlayingList(&m_arrPlayingSmileys);
    // Comes after the setters, since the build can only use what the smiley has been given by
    // then.
    if (!s->setPSmiley(definition)) {
        // Not registered, but kept so that releaseSmiley and the destructor free it.
        m_arrUnregistered.push_back(s);
        // The caller gets a handle even though the build failed. It is not in m_arrSmileys, so
        // isInitedSmiley stays false for it and another initSmiley builds a new one.
        return s;
    }
    m_arrSmileys.push_back(s);
    return s;
}

CSmiley* CEmoteRunner::initSmiley(PSmileys::PSmiley* definition, PSmileys* smileys, PScene* scene,
                                  GFXView* view, GFXObject* object, const char* key) {
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    // A null key keeps the one stored before, and an empty one clears it. The key belongs to the
    // whole player, so it also decides how stopSmiley treats Flash movies, even when the smiley
    // below turns out to be registered already.
    if (key) {
        const size_t n = std::strlen(key);
        // 259 characters pass and 260 are refused. The return comes before the copy, so the former
        // key stays intact.
        if (n > kMaxKey) {
            std::printf("[CEmoteRunner::initSmiley] accessory key over %zu characters refused\n", kMaxKey);
            return nullptr;
        }
        std::memcpy(m_szAccessoryKey, key, n + 1);
    }
    if (CSmiley* s = findRegistered(definition)) return s;
    return createKeyedSmiley(definition, smileys, scene, view, object);
}

CSmiley* CEmoteRunner::createKeyedSmiley(PSmileys::PSmiley* definition, PSmileys* smileys, PScene* scene,
                                         GFXView* view, GFXObject* object) {
    if (!definition || !smileys || !scene || !view || !object || !m_pViewManager) return nullptr;
    if (!m_pDefault3DAccessory) loadDefault3DAccessory(definition);
    auto* s = new CSmiley(scene, view, object, m_pViewManager);
    s->setDefault3DAccessory(m_pDefault3DAccessory);
    s->setLayerOrderList(&m_arrLayerOrder);
    s->setAccessoryInstanceList(&m_arr3DAccessoryInstances);
    s->setSmoothings(m_pSmoothings);
    s->setAccessoryKey(m_szAccessoryKey);
    // Copied in at creation: a later setDecryptedAccessoryPath reaches only smileys created after
    // it.
    s->setDecryptedAccessoryPath(m_strDecryptedAccessoryPath);
    s->setSoundManager(m_pSoundManager);
    s->setGFXObject(object);
    s->setPSmileys(smileys);
    s->setPlayingList(&m_arrPlayingSmileys);
    if (!s->setPSmiley(definition)) {
        m_arrUnregistered.push_back(s);
        return s;
    }
    m_arrSmileys.push_back(s);
    return s;
}

bool CEmoteRunner::isInitedSmiley(PSmileys::PSmiley* definition) {
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    return findRegistered(definition) != nullptr;
}

bool CEmoteRunner::startSmiley(CSmiley* smiley) {
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    if (!smiley) return false;
    // Only one image-background smiley of the group "ACCESSORY" plays at a time; the
    // ones it replaces keep the new background.
    if (isImageBackgroundSmiley(smiley)) {
        // The smiley being started is stopped here as well if it is already playing, and then
        // starts afresh below.
        for (size_t i = 0; i < m_arrPlayingSmileys.size(); ++i)
            if (isImageBackgroundSmiley(m_arrPlayingSmileys[i])) m_arrPlayingSmileys[i]->stop(false);
    }
    const std::string name = smiley->getName().str();
    const bool listed = std::any_of(m_arrPlayingSmileys.begin(), m_arrPlayingSmileys.end(), [&](CSmiley* s) {
        return s && dova::equalsNoCase(s->getName().str(), name);
    });
    // A restarted smiley keeps its place in the list; a second entry would have it updated twice
    // per tick.
    if (!listed) m_arrPlayingSmileys.push_back(smiley);
    return smiley->start();
}

// For the two known groups the first deciding accessory in list order picks the way to stop: a
// "FLASH" one, or an "IMAGE" on the background layer. Others are passed over, and if none decides,
// the plain stop at the end applies.
bool CEmoteRunner::stopSmiley(CSmiley* smiley) {
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    if (!smiley) return true;
    PSmileys::PSmiley* d = smiley->getPSmiley();
    PSmileys::PSmiley::PDefinition* def = smiley->getDefinition();
    if (!d || !isAccessoryOrStandard(d) || !def) return smiley->stop();
    auto* list = def->getAccessoryList();
    for (INT_PTR i = 0; i < list->GetSize(); ++i) {
        auto* a = list->GetAt(i);
        if (!a) continue;
        const std::string type = a->getType().str();
        if (type == "FLASH") {
            // A keyed movie is stopped by the player's own tick; when nothing ticks the
            // stop runs here and now (a mark nobody carries out would hang the release).
            if (m_szAccessoryKey[0] == '\0' || !isTicking())
                smiley->stop();
            else
                smiley->setStopFlash(true);
            // True means the stop was accepted. A marked smiley may still be running on return;
            // waitForStopFlash waits for it.
            return true;
        }
        // The opposite argument to startSmiley's stop(false): here no other background is taking
        // over.
        if (type == "IMAGE" && a->getMode()->getLayer().str() == "BACKGROUND") return smiley->stop(true);
    }
    return smiley->stop();
}

// Hands a background-image smiley the scene first, so that the stop that follows works on it. The
// nested call locks again, which the recursive mutex allows.
bool CEmoteRunner::stopSmiley(CSmiley* smiley, PScene* scene) {
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    if (!smiley) return true;
    PSmileys::PSmiley::PDefinition* def = smiley->getDefinition();
    if (scene && def && isAccessoryOrStandard(smiley->getPSmiley())) {
        auto* list = def->getAccessoryList();
        for (INT_PTR i = 0; i < list->GetSize(); ++i) {
            auto* a = list->GetAt(i);
            if (a && a->getType().str() == "IMAGE" && a->getMode()->getLayer().str() == "BACKGROUND")
                smiley->setScene(scene);
        }
    }
    return stopSmiley(smiley);
}

bool CEmoteRunner::isRunning(CSmiley* smiley) {
    if (!smiley) return false;
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    // The handle is used without a look in the lists, so it must not have been released.
    return smiley->isRunning();
}

int CEmoteRunner::getSize() {
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    return static_cast<int>(m_arrSmileys.size());
}

bool CEmoteRunner::anyStopFlashPending() {
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    // A smiley counts as pending while it is marked and still running, so a stop that has been
    // carried out ends the wait even if the mark stays set.
    for (CSmiley* s : m_arrPlayingSmileys)
        if (s && s->isRunning() && s->isStopFlash()) return true;
    return false;
}

// Call it without holding m_csLock: the tick needs that lock to carry out the stops, and would be
// kept out until the time limit.
void CEmoteRunner::waitForStopFlash() {
    DWORD waited = 0;
    while (anyStopFlashPending()) {
        // No tick will come, or it took too long: the remaining stops are done here under the
        // lock, so a release cannot hang. The time counted is the sum of the sleeps asked for, in
        // steps of 30 ms.
        if (!isTicking() || waited >= kStopFlashWaitMs) {
            std::lock_guard<std::recursive_mutex> lock(m_csLock);
            for (CSmiley* s : m_arrPlayingSmileys)
                if (s && s->isRunning() && s->isStopFlash()) s->stop();
            return;
        }
        m_clock.sleep(kStopFlashPollMs);
        waited += kStopFlashPollMs;
    }
}

// Compares pointers without following them, so it can be asked about a handle that was already
// released. The caller holds the lock.
bool CEmoteRunner::isKnown(CSmiley* smiley) const {
    return std::find(m_arrSmileys.begin(), m_arrSmileys.end(), smiley) != m_arrSmileys.end() ||
           std::find(m_arrUnregistered.begin(), m_arrUnregistered.end(), smiley) != m_arrUnregistered.end();
}

// Clears the pointer from all four lists, since one left behind would dangle after the delete; a
// list that does not hold it is unchanged.
void CEmoteRunner::removeFromLists(CSmiley* smiley) {
    const auto drop = [smiley](std::vector<CSmiley*>& list) {
        list.erase(std::remove(list.begin(), list.end(), smiley), list.end());
    };
    drop(m_arrPlayingSmileys);
    drop(m_arrSmileys);
    drop(m_arrLayerOrder);
    drop(m_arrUnregistered);
}

bool CEmoteRunner::releaseSmiley(CSmiley* smiley) {
    if (!smiley) return false;
    bool hasFlash = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_csLock);
        // Known handles only: a released one is not touched again.
        if (!isKnown(smiley)) return false;
        PSmileys::PSmiley* d = smiley->getPSmiley();
        PSmileys::PSmiley::PDefinition* def = smiley->getDefinition();
        if (d && def &&
            (dova::equalsNoCase(d->getGroup().str(), "ACCESSORY") ||
             dova::equalsNoCase(d->getGroup().str(), "STANDARD"))) {
            auto* list = def->getAccessoryList();
            for (INT_PTR i = 0; i < list->GetSize(); ++i)
                if (list->GetAt(i) && dova::equalsNoCase(list->GetAt(i)->getType().str(), "FLASH"))
                    hasFlash = true;
        }
    }
    // The lock is free here, as the wait requires. It covers the marked smileys of the whole
    // player, not just this one.
    if (hasFlash) waitForStopFlash();

    // Another thread may have released the smiley during the unlocked wait, so it has to be looked
    // up again before the delete.
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    // Handles are matched by pointer: a name may belong to another smiley (a failed
    // build of the same definition), which must not be left dangling.
    if (!isKnown(smiley)) return false;
    removeFromLists(smiley);
    delete smiley;
    return true;
}

bool CEmoteRunner::releaseAllSmiley() {
    {
        std::lock_guard<std::recursive_mutex> lock(m_csLock);
        // Keyed Flash smileys may only get a mark here, which is why the wait follows once the
        // lock is dropped.
        for (size_t i = 0; i < m_arrPlayingSmileys.size(); ++i) {
            CSmiley* s = m_arrPlayingSmileys[i];
            if (s && s->isRunning()) stopSmiley(s);
        }
    }
    waitForStopFlash();

    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    // This list owns nothing. The smileys are freed through the next two lists, and as creation
    // puts each into just one of them, none is deleted twice.
    m_arrPlayingSmileys.clear();
    while (!m_arrSmileys.empty()) {
        CSmiley* s = m_arrSmileys.back();
        m_arrSmileys.pop_back();
        delete s;
    }
    while (!m_arrUnregistered.empty()) {
        CSmiley* s = m_arrUnregistered.back();
        m_arrUnregistered.pop_back();
        delete s;
    }
    // After the smileys, because their control items point to these shared instances.
    release3DAccessoryInstances();
    releaseDefault3DAccessory();
    m_arrLayerOrder.clear();
    return m_arrPlayingSmileys.empty() && m_arrSmileys.empty();
}

bool CEmoteRunner::playDefaultSmiley(PScene*, GFXView*, GFXObject*) {
    return false;
}

void CEmoteRunner::SetSoundMute(bool mute) {
    // Stored before the lock is taken, so a tick already under way can pick it up. The loop below
    // brings it to the two groups at once, even while ticking is disabled.
    m_bSoundMute.store(mute);
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    for (CSmiley* s : m_arrPlayingSmileys)
        if (s && isAccessoryOrStandard(s->getPSmiley())) s->setSoundMute(mute);
}

void CEmoteRunner::updateGFXObject(GFXObject* object) {
    if (!object) return;
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    // Reaches the registered smileys whether they play or not; those whose build failed are left
    // out.
    for (CSmiley* s : m_arrSmileys)
        if (s) s->updateGFXObject(object);
}

void CEmoteRunner::setDecryptedAccessoryPath(const char* path) {
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    m_strDecryptedAccessoryPath = path ? path : "";
}

// Read only when the default accessory is loaded, so a change has no effect while one exists. With
// a key set it is used as the complete folder, otherwise as a folder name below Avatars.
void CEmoteRunner::setDefault3DAceessoryPath(CStringA path) {
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    m_strDefault3DAccessoryPath = path;
}

GFX3DObject* CEmoteRunner::getDefault3DAccessory() {
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    return m_pDefault3DAccessory;
}

// A copy taken under the lock, so the caller can walk it freely; the smileys in it are still the
// player's and end with their release.
std::vector<CSmiley*> CEmoteRunner::getPlayingSmileys() {
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    return m_arrPlayingSmileys;
}

std::vector<CSmiley*> CEmoteRunner::getLayerOrder() {
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    return m_arrLayerOrder;
}

size_t CEmoteRunner::get3DAccessoryInstanceCount() {
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    return m_arr3DAccessoryInstances.size();
}
