/*
 * Builds the DHCP refresh request: the current switch's record is copied, the typed password
 * replaces the one in the copy, and the copy goes through beginSetRequest, encodeRequest and
 * finishSetRequest in that order.
 */
#include "dialogs/dhcp_refresh_rules.h"

#include "platform/code_page.h"

#include <utility>

namespace corvane {

namespace {

constexpr size_t kPasswordMax = 20;

} // namespace

SetOutcome acceptDhcpRefresh(const std::u16string& password, const SetContext& context) {
    const DeviceRecord* current = currentRecord(context);
    if (current == nullptr) {
        return refusedOutcome(kNotAnsweredText);
    }
    DeviceRecord request = *current;
    std::u16string_view typed(password);
    // The cut counts UTF-16 units and comes before the conversion: of 25 typed units the first 20
    // are converted.
    setText(request.password, utf16ToAnsi(typed.substr(0, kPasswordMax)));

    RequestHeader header;
    header.productFamily = 1;
    header.interfaceVersion = 4;
    uint16_t command = setCommandCode(*current, context.currentList, true);
    SetRequest out = beginSetRequest(context, request, command, header, "DHCP_Refresh");
    int n = encodeRequest(tlvArea(out), tlvCapacity(), out.record, kChangeOn, kChangeNone,
                          kChangeNone);
    return finishSetRequest(std::move(out), n);
}

} // namespace corvane
