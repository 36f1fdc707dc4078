/*
 * Checks the three entries one after another, stops at the first refusal, and turns accepted
 * entries into a password change request. The passwords are written into a copy of the switch's
 * record, so a refusal leaves the table's row as it was.
 */
#include "dialogs/password_change_rules.h"

#include "platform/code_page.h"

#include <utility>

namespace corvane {

namespace {

constexpr size_t kPasswordMax = 20;

bool lengthFits(const std::u16string& text) {
    return !text.empty() && text.size() <= kPasswordMax;
}

} // namespace

SetOutcome acceptPasswordChange(const PasswordChangeEntries& entries, const SetContext& context) {
    const DeviceRecord* current = currentRecord(context);
    if (current == nullptr) {
        return refusedOutcome(kNotAnsweredText);
    }
    DeviceRecord request = *current;
    if (!lengthFits(entries.newPassword)) {
        return refusedOutcome("New password must be 1-20 \n characters long.");
    }
    setText(request.newPassword, utf16ToAnsi(entries.newPassword));
    if (!lengthFits(entries.confirm)) {
        return refusedOutcome("Confirm password must be 1-20 \n characters long.");
    }
    // Compares with the field filled above, so that setText has to run first. Both sides have then
    // been through the same conversion.
    if (utf16ToAnsi(entries.confirm) != fieldText(request.newPassword)) {
        return refusedOutcome("Confirm password fail");
    }
    if (!lengthFits(entries.original)) {
        return refusedOutcome("Original password must be 1-20 \n characters long.");
    }
    setText(request.password, utf16ToAnsi(entries.original));

    uint16_t command = setCommandCode(*current, context.currentList, false);
    // The default header keeps its own product family and interface version; beginSetRequest fills
    // in only the MAC, command, protocol identifier and sequence.
    SetRequest out = beginSetRequest(context, request, command, RequestHeader{}, "hange_Password");
    int n = encodePasswordChange(tlvArea(out), tlvCapacity(), out.record);
    return finishSetRequest(std::move(out), n);
}

} // namespace corvane
