// Client messages decoded to named fields at the negotiated version, for the recording and for
// the answers. A field list that does not match its layout is kept whole and its problems named,
// so a test sees what the client got wrong.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim::tws {

// Message ids the client sends.
enum ClientId : int {
    kReqMktData = 1,
    kCancelMktData = 2,
    kPlaceOrder = 3,
    kCancelOrder = 4,
    kReqExecutions = 7,
    kReqIds = 8,
    kReqContractData = 9,
    kReqAllOpenOrders = 16,
    kReqManagedAccts = 17,
    kReqMarketDataType = 59,
    kReqPositions = 61,
    kReqAccountSummary = 62,
    kCancelAccountSummary = 63,
    kCancelPositions = 64,
    kStartApi = 71,
    kReqMatchingSymbols = 81,
    kReqPnl = 92,
    kCancelPnl = 93,
    kReqCompletedOrders = 99,
};

struct DecodedRequest {
    int message_id = -1;  // -1 when the first field is not a number
    std::string name;     // "PLACE_ORDER", ...; "UNKNOWN" for ids this server does not know
    nlohmann::json fields =
        nlohmann::json::object();  // name -> text, for the fields the layout names
    std::vector<std::string> raw;  // every field, message id first
    std::vector<std::string> problems;

    // A named field's text, empty when absent.
    std::string text(const char* key) const;
};

DecodedRequest decode_request(std::vector<std::string> raw, int version);

// The message id for a name ("REQ_POSITIONS") or a decimal text ("61"); -1 when neither.
int client_message_id(const std::string& name_or_number);

// {"kind":"tws-rx","message_id","name","fields","raw","problems"} for the record file.
nlohmann::json record_entry(const DecodedRequest& request);

}  // namespace sim::tws
