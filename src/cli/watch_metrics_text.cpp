#include "cli/watch_metrics_text.h"

#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <sstream>

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "unknown"
#endif

namespace corvane {

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

MetricFamily family(const char* name, const char* help, MetricType type) {
    MetricFamily f;
    f.name = name;
    f.help = help;
    f.type = type;
    return f;
}

// The text serializer escapes label values (backslash, quote, line feed);
// the names are UTF-8 already.
std::vector<ClientMetric::Label> switchLabels(const SwitchSample& s) {
    return {{"ip", s.ip}, {"mac", s.mac}, {"name", s.name}};
}

ClientMetric gauge(double value, std::vector<ClientMetric::Label> labels = {}) {
    ClientMetric m;
    m.label = std::move(labels);
    m.gauge.value = value;
    return m;
}

ClientMetric counter(double value, std::vector<ClientMetric::Label> labels = {}) {
    ClientMetric m;
    m.label = std::move(labels);
    m.counter.value = value;
    return m;
}

std::vector<MetricFamily> toFamilies(const MonitorSnapshot& s) {
    MetricFamily up = family("corvane_switch_up",
                             "1 while a Monitor List switch is Monitored, 0 once it is Not alive",
                             MetricType::Gauge);
    MetricFamily age = family("corvane_switch_last_reply_age_seconds",
                              "Seconds since the switch's last reply or trap (absent until one "
                              "arrived during this watch)",
                              MetricType::Gauge);
    MetricFamily missed =
            family("corvane_switch_missed_polls",
                   "Polls of the switch that stayed unanswered in a row", MetricType::Gauge);
    MetricFamily traps =
            family("corvane_switch_traps_total", "Traps received from the switch during this watch",
                   MetricType::Counter);
    for (const SwitchSample& sw : s.switches) {
        up.metric.push_back(gauge(sw.up ? 1 : 0, switchLabels(sw)));
        if (sw.heard) {
            age.metric.push_back(gauge(sw.secondsSinceReply, switchLabels(sw)));
        }
        missed.metric.push_back(gauge(sw.missedPolls, switchLabels(sw)));
        traps.metric.push_back(counter(static_cast<double>(sw.traps), switchLabels(sw)));
    }
    MetricFamily lists = family("corvane_list_switches",
                                "Switches in the Monitor List and the "
                                "Discovery List",
                                MetricType::Gauge);
    lists.metric.push_back(gauge(s.monitorListSize, {{"list", "monitor"}}));
    lists.metric.push_back(gauge(s.discoveryListSize, {{"list", "discovery"}}));
    MetricFamily period =
            family("corvane_poll_period_seconds", "The liveness poll period", MetricType::Gauge);
    period.metric.push_back(gauge(s.pollPeriodSeconds));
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
    return {up, age, missed, traps, lists, period, received, dropped, conflicts, build};
}

} // namespace

std::string metricsText(const MonitorSnapshot& snapshot) {
    std::ostringstream out;
    prometheus::TextSerializer().Serialize(out, toFamilies(snapshot));
    return out.str();
}

} // namespace corvane
