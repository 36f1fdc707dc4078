#include "cli/watch_metrics_text.h"

#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <set>
#include <sstream>

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "unknown"
#endif

namespace corvane {

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;
using Labels = std::vector<ClientMetric::Label>;

MetricFamily family(const char* name, const char* help, MetricType type) {
    MetricFamily f;
    f.name = name;
    f.help = help;
    f.type = type;
    return f;
}

ClientMetric gauge(double value, Labels labels = {}) {
    ClientMetric m;
    m.label = std::move(labels);
    m.gauge.value = value;
    return m;
}

ClientMetric counter(double value, Labels labels = {}) {
    ClientMetric m;
    m.label = std::move(labels);
    m.counter.value = value;
    return m;
}

// A switch's value series carry only what never changes for it, its MAC,
// so that a rename or a new address during an outage keeps the series (and
// an alert's pending time) whole; a switch whose MAC is not known yet is
// named by its address until its first reply brings the MAC.
Labels identity(const SwitchSample& s) {
    return s.mac.empty() ? Labels{{"ip", s.ip}} : Labels{{"mac", s.mac}};
}

// What may change without a new identity, for joins on mac (or ip). The
// text serializer escapes label values (backslash, quote, line feed); the
// texts are UTF-8 already.
Labels infoLabels(const SwitchSample& s) {
    return {{"mac", s.mac},           {"ip", s.ip},
            {"name", s.name},         {"product", s.product},
            {"firmware", s.firmware}, {"location", s.location}};
}

struct SwitchFamilies {
    MetricFamily info = family("corvane_switch_info",
                               "The switch's address and texts, which may change while its MAC "
                               "stays; always 1",
                               MetricType::Gauge);
    MetricFamily up = family("corvane_switch_up",
                             "1 while a Monitor List switch is Monitored, 0 once it is Not alive "
                             "(absent until a reply or the Not alive verdict during this watch)",
                             MetricType::Gauge);
    MetricFamily age = family("corvane_switch_last_reply_age_seconds",
                              "Seconds since the switch's last reply or trap (absent until one "
                              "arrived during this watch)",
                              MetricType::Gauge);
    MetricFamily missed =
            family("corvane_switch_missed_polls",
                   "Polls of the switch that stayed unanswered in a row", MetricType::Gauge);
    MetricFamily trapsReceived = family("corvane_switch_traps_received_total",
                                        "Traps that arrived from the switch during this watch, "
                                        "stored or folded",
                                        MetricType::Counter);
    MetricFamily trapsFolded = family("corvane_switch_traps_folded_total",
                                      "Of the traps received, those folded into a repeat count "
                                      "instead of stored",
                                      MetricType::Counter);

    void add(const SwitchSample& sw) {
        const Labels id = identity(sw);
        if (sw.verdict) {
            up.metric.push_back(gauge(sw.up ? 1 : 0, id));
        }
        if (sw.heard) {
            age.metric.push_back(gauge(sw.secondsSinceReply, id));
        }
        missed.metric.push_back(gauge(sw.missedPolls, id));
        trapsReceived.metric.push_back(counter(static_cast<double>(sw.trapsReceived), id));
        trapsFolded.metric.push_back(counter(static_cast<double>(sw.trapsFolded), id));
    }
};

void addSwitchFamilies(const MonitorSnapshot& s, std::vector<MetricFamily>& out) {
    SwitchFamilies f;
    // Two rows with one MAC (an address conflict) would give two samples
    // of one series, and Prometheus rejects a scrape that has any: the
    // first row speaks for the MAC, and each row keeps its info series.
    std::set<Labels> identities;
    std::set<Labels> infos;
    for (const SwitchSample& sw : s.switches) {
        if (infos.insert(infoLabels(sw)).second) {
            f.info.metric.push_back(gauge(1, infoLabels(sw)));
        }
        if (identities.insert(identity(sw)).second) {
            f.add(sw);
        }
    }
    for (MetricFamily* m : {&f.info, &f.up, &f.age, &f.missed, &f.trapsReceived, &f.trapsFolded}) {
        out.push_back(std::move(*m));
    }
}

void addWatchFamilies(const MonitorSnapshot& s, std::vector<MetricFamily>& out) {
    MetricFamily start = family("corvane_watch_start_time_seconds",
                                "Unix time at which this watch started", MetricType::Gauge);
    start.metric.push_back(gauge(s.watchStartTimeSeconds));
    MetricFamily lists =
            family("corvane_list_switches", "Switches in the Monitor List and the Discovery List",
                   MetricType::Gauge);
    lists.metric.push_back(gauge(s.monitorListSize, {{"list", "monitor"}}));
    lists.metric.push_back(gauge(s.discoveryListSize, {{"list", "discovery"}}));
    MetricFamily period =
            family("corvane_poll_period_seconds", "The liveness poll period", MetricType::Gauge);
    period.metric.push_back(gauge(s.pollPeriodSeconds));
    MetricFamily events = family("corvane_events_dropped_total",
                                 "Output lines dropped because the reader of the watch's output "
                                 "fell behind",
                                 MetricType::Counter);
    events.metric.push_back(counter(static_cast<double>(s.eventsDropped)));
    for (MetricFamily* m : {&start, &lists, &period, &events}) {
        out.push_back(std::move(*m));
    }
}

void addReceiveFamilies(const MonitorSnapshot& s, std::vector<MetricFamily>& out) {
    MetricFamily received =
            family("corvane_replies_received_total",
                   "Datagrams the receive path took (replies and traps)", MetricType::Counter);
    received.metric.push_back(counter(static_cast<double>(s.repliesReceived)));
    MetricFamily dropped =
            family("corvane_replies_dropped_total",
                   "Datagrams dropped before the receive path, by reason", MetricType::Counter);
    for (int i = 0; i < kDropReasonCount; ++i) {
        dropped.metric.push_back(counter(static_cast<double>(s.dropped[i]),
                                         {{"reason", dropReasonName(static_cast<DropReason>(i))}}));
    }
    MetricFamily conflicts =
            family("corvane_address_conflicts", "Address conflicts the discoveries showed, by kind",
                   MetricType::Gauge);
    for (int i = 0; i < kConflictKindCount; ++i) {
        conflicts.metric.push_back(
                gauge(s.conflicts[i], {{"kind", conflictKindName(static_cast<ConflictKind>(i))}}));
    }
    MetricFamily build =
            family("corvane_build_info", "The program's version, always 1", MetricType::Gauge);
    build.metric.push_back(gauge(1, {{"version", CORVANE_VERSION}}));
    for (MetricFamily* m : {&received, &dropped, &conflicts, &build}) {
        out.push_back(std::move(*m));
    }
}

} // namespace

std::string metricsText(const MonitorSnapshot& snapshot) {
    std::vector<MetricFamily> families;
    addSwitchFamilies(snapshot, families);
    addWatchFamilies(snapshot, families);
    addReceiveFamilies(snapshot, families);
    std::ostringstream out;
    prometheus::TextSerializer().Serialize(out, families);
    return out.str();
}

} // namespace corvane
