#include "firmware/campaign_journal.h"

#include "platform/code_page.h"
#include "protocol/device_record.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace corvane {

namespace {

using Json = nlohmann::ordered_json;

// Texts of switches and servers are bytes in the ANSI code page.
std::string utf8(std::string_view ansi) {
    return utf16ToUtf8(ansiToUtf16(ansi));
}

Json attemptJson(const AttemptRecord& a) {
    Json j = Json::object();
    j["start"] = a.start;
    j["end"] = a.end.empty() ? Json() : Json(a.end);
    j["outcome"] = a.end.empty() ? "running" : a.result.ok ? "ok" : "failed";
    j["reason"] = utf8(a.result.reason);
    j["serverError"] = a.result.serverError.empty() ? Json() : Json(utf8(a.result.serverError));
    j["bytesAcknowledged"] = a.result.bytesAcknowledged;
    j["fileDelivered"] = a.result.delivered;
    return j;
}

Json switchJson(size_t index, const SwitchRecord& s) {
    Json j = Json::object();
    j["row"] = index + 1;
    j["mac"] = utf8(s.mac);
    j["ip"] = utf8(s.ip);
    j["product"] = utf8(s.product);
    j["versionBefore"] = utf8(s.versionBefore);
    j["versionAfter"] = s.versionAfter.empty() ? Json() : Json(utf8(s.versionAfter));
    j["state"] = utf8(s.state);
    j["reason"] = utf8(s.reason);
    bool delivered = false;
    Json attempts = Json::array();
    for (const AttemptRecord& a : s.attempts) {
        delivered = delivered || a.result.delivered;
        attempts.push_back(attemptJson(a));
    }
    j["fileDelivered"] = delivered;
    j["attempts"] = std::move(attempts);
    return j;
}

} // namespace

CampaignJournal::CampaignJournal(const std::vector<UpgradeTarget>& rows, Clock clock)
        : clock_(std::move(clock)) {
    for (const UpgradeTarget& t : rows) {
        SwitchRecord s;
        s.mac = fieldText(t.macText);
        s.ip = fieldText(t.addressText);
        s.product = fieldText(t.productName);
        s.versionBefore = fieldText(t.firmwareVersion);
        record_.switches.push_back(std::move(s));
    }
}

std::string CampaignJournal::utcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
            1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms));
    return text;
}

SwitchRecord* CampaignJournal::rowAt(int row) {
    if (row < 0 || static_cast<size_t>(row) >= record_.switches.size()) {
        return nullptr;
    }
    ++revision_;
    return &record_.switches[static_cast<size_t>(row)];
}

void CampaignJournal::setSettings(const CampaignSettings& settings) {
    std::lock_guard hold(lock_);
    record_.settings = settings;
    ++revision_;
}

void CampaignJournal::setImage(const FirmwareImage& image) {
    std::lock_guard hold(lock_);
    record_.imagePath = image.path;
    record_.imageSize = image.bytes.size();
    record_.imageSha256 = image.sha256;
    ++revision_;
}

void CampaignJournal::noteImageChanged() {
    std::lock_guard hold(lock_);
    record_.imageChanged = true;
    ++revision_;
}

void CampaignJournal::decideRow(int row, std::string_view state, std::string_view reason) {
    std::lock_guard hold(lock_);
    if (SwitchRecord* s = rowAt(row)) {
        s->state = state;
        s->reason = reason;
    }
}

void CampaignJournal::begin() {
    std::lock_guard hold(lock_);
    record_.start = clock_();
    record_.end.clear();
    record_.outcome = "running";
    record_.exitCode = -1;
    ++revision_;
}

void CampaignJournal::end(std::string_view outcome, int exitCode) {
    std::lock_guard hold(lock_);
    record_.end = clock_();
    record_.outcome = outcome;
    record_.exitCode = exitCode;
    // An attempt cut short by the end keeps the moment it was cut.
    for (SwitchRecord& s : record_.switches) {
        if (!s.attempts.empty() && s.attempts.back().end.empty()) {
            s.attempts.back().end = record_.end;
            s.attempts.back().result.reason = outcome;
        }
    }
    ++revision_;
}

void CampaignJournal::attemptBegan(int row) {
    std::lock_guard hold(lock_);
    if (SwitchRecord* s = rowAt(row)) {
        s->attempts.push_back({clock_(), {}, {}});
    }
}

void CampaignJournal::attemptEnded(int row, const AttemptResult& result) {
    std::lock_guard hold(lock_);
    SwitchRecord* s = rowAt(row);
    if (s == nullptr || s->attempts.empty()) {
        return;
    }
    s->attempts.back().end = clock_();
    s->attempts.back().result = result;
    s->reason = result.reason;
}

void CampaignJournal::rowEnded(int row, std::string_view stateText, std::string_view versionAfter) {
    std::lock_guard hold(lock_);
    if (SwitchRecord* s = rowAt(row)) {
        s->state = stateText;
        s->versionAfter = versionAfter;
    }
}

CampaignRecord CampaignJournal::snapshot() const {
    std::lock_guard hold(lock_);
    return record_;
}

uint64_t CampaignJournal::revision() const {
    std::lock_guard hold(lock_);
    return revision_;
}

std::string campaignReportJson(const CampaignRecord& r) {
    Json image = Json::object();
    image["path"] = r.imagePath;
    image["size"] = r.imageSize;
    image["sha256"] = r.imageSha256;
    // Every switch got the bytes read at the start, whatever the file became.
    image["changedOnDiskDuringRun"] = r.imageChanged;
    Json campaign = Json::object();
    campaign["start"] = r.start.empty() ? Json() : Json(r.start);
    campaign["end"] = r.end.empty() ? Json() : Json(r.end);
    campaign["outcome"] = r.outcome;
    campaign["exitCode"] = r.exitCode < 0 ? Json() : Json(r.exitCode);
    campaign["expectVersion"] =
            r.settings.expectVersion.empty() ? Json() : Json(r.settings.expectVersion);
    campaign["canary"] = r.settings.canary;
    campaign["maxFailures"] = r.settings.maxFailures;
    campaign["parallel"] = r.settings.parallel;
    Json switches = Json::array();
    for (size_t i = 0; i < r.switches.size(); ++i) {
        switches.push_back(switchJson(i, r.switches[i]));
    }
    Json root = Json::object();
    root["image"] = std::move(image);
    root["campaign"] = std::move(campaign);
    root["switches"] = std::move(switches);
    return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace corvane

namespace corvane {

std::string rowDetails(const SwitchRecord& row) {
    std::string text;
    auto line = [&text](const std::string& l) { text += (text.empty() ? "" : "\n") + l; };
    if (row.attempts.empty()) {
        return row.reason;
    }
    bool delivered = false;
    for (size_t i = 0; i < row.attempts.size(); ++i) {
        const AttemptResult& r = row.attempts[i].result;
        delivered = delivered || r.delivered;
        if (!r.ok && !r.reason.empty()) {
            std::string l = "Attempt " + std::to_string(i + 1) + " failed: " + r.reason;
            if (!r.serverError.empty() && r.serverError != r.reason) {
                l += " (the server: " + r.serverError + ")";
            }
            line(l);
        }
    }
    if (delivered && row.state.rfind("FAIL--", 0) == 0) {
        line("The file was delivered, so it was not sent again.");
    }
    return text;
}

std::string plainOutcome(const CampaignRecord& record) {
    for (const SwitchRecord& s : record.switches) {
        if (s.state != "OK" && s.state.rfind("Skipped--already ", 0) != 0) {
            return "some failed";
        }
    }
    return "ok";
}

} // namespace corvane
