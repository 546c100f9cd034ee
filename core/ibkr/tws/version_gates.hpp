// Server versions inside the pinned range at which a message changes shape.
#pragma once

namespace corvdesk::ibkr::tws::version_gate {

inline constexpr int kDuration = 158;               // OPEN_ORDER, PLACE_ORDER: duration
inline constexpr int kPostToAts = 160;              // OPEN_ORDER, PLACE_ORDER: post to ATS
inline constexpr int kAutoCancelParent = 162;       // OPEN_ORDER, PLACE_ORDER: auto cancel parent
inline constexpr int kSizeMinTick = 163;            // CONTRACT_DATA: size minimum tick (163 only)
inline constexpr int kSizeRules = 164;              // CONTRACT_DATA: no message version, size rules
inline constexpr int kAdvancedErrorOverride = 166;  // PLACE_ORDER override, ERR_MSG reject JSON
inline constexpr int kManualOrderTime = 169;        // PLACE_ORDER, CANCEL_ORDER: manual times
inline constexpr int kPegOffsets = 170;             // OPEN_ORDER: five peg fields
inline constexpr int kBondIssuerId = 176;           // SYMBOL_SAMPLES, REQ_CONTRACT_DATA: issuer id

}  // namespace corvdesk::ibkr::tws::version_gate
