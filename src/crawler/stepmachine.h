#pragma once
// TOBJMeituan: the crawl step machine and its watchdog.
//
// The console's Timer1 calls process() once per tick (1000 ms) while a crawl runs.
// The controller never waits for a page: it injects a script into the crawler
// browser's main frame, the page reports the next step (crawler/steps.h) through
// app.updateStep (or the crawler window moves the step at a load end), and the next
// tick acts on whatever step is then current. deadDetect() keeps it moving: it reloads
// a city page stuck at the search stage, forces a recovery when that lasts, and hands
// over to the next city when the city is finished or no row has arrived for too long.
//
// The controller keeps no crawl state of its own: everything lives in
// qu::crawlState(), times come from qu::tickNow(), and all calls out go through the
// CrawlEnv (all four pointers must be set). Main thread only.
#include "crawler/ports.h"

#include <QString>
#include <memory>
#include <stdexcept>

class QObject;

namespace qu {

// A CityEntry ("code@name") without the "@" separator.
class CityEntryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CityChoice {
    QString code;  // first label of the city's host name
    QString name;
    QString url;   // site().cityUrl(code)
};

// Splits a CityEntry at "@": the code is the text before the first "@" (trimmed, in
// lower case), the name the text between the first and the next "@" (or the end).
// Throws CityEntryError when there is no "@".
CityChoice splitCityEntry(const QString& entry);

// Takes the first CityEntry off CityQueue and makes it the current city
// (CrawlCityName, CrawlCityUrl, CrawlCityCode), with a fresh filter walk and the
// no-progress clock started (LastProgressTick). Returns false, changing nothing, when
// CityQueue is absent or empty. An entry without "@" is removed from the queue and
// then CityEntryError is thrown before any city variable changes.
// Shared by the console's start sequence and the hand-over to the next city.
bool takeNextCity();

class TOBJMeituan {
public:
    explicit TOBJMeituan(CrawlEnv env);
    ~TOBJMeituan();
    TOBJMeituan(const TOBJMeituan&) = delete;
    TOBJMeituan& operator=(const TOBJMeituan&) = delete;

    // One tick: watchdog, heartbeat, detail dispatch, then the handler of the current
    // step. Never throws: an exception is traced and the browser's proxy switched.
    void process();

    // Watchdog; the first action of every tick.
    void deadDetect();

    // Hand-over to the next city; stops the crawl (console->stopCollecting()) when
    // no city is left. Throws CityEntryError for an entry without "@".
    void completedQuery();

    // Reloads the current city page with an empty cookie jar.
    void reloadShouye();

private:
    void tick();
    void dispatchDetails();
    void runStepHandlers();
    bool cityPageShown();
    void reloadCityForNextFilterTag();
    void run(const QString& script);
    // Before a script that may click towards a new page: the step that reads that page
    // waits for it (clickedPageLoaded).
    void markClick();
    // Whether the page a marked script clicked towards has had its load end (or the
    // wait reached its limit); counts a waited tick otherwise.
    bool clickedPageLoaded();
    void chooseFilterTag(bool afterItsList);

    CrawlEnv env_;
    // Context of the delayed city load of SubTagsUsedUp: destroying the controller
    // cancels a load still pending.
    std::unique_ptr<QObject> timerContext_;
};

} // namespace qu
