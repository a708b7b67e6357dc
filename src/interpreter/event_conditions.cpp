/*
 * Tests common-event run conditions and map-event page conditions against the live variable store,
 * with every read going through GetValue(code, 0, nullptr).
 */
#include "interpreter/event_conditions.h"

#include "data/files/common_event.h"
#include "data/files/map_data.h"
#include "data/files/variable_compare.h"
#include "interpreter/variables/variable_store.h"

bool CheckRunCondition(const CommonEvent& event) {
    const int32_t v = g_Variables.GetValue(event.conditionCode, 0, nullptr);
    // The shift drops the trigger's low four bits; what remains picks the comparison between the
    // variable and conditionValue.
    return CompareVariableValues(event.trigger >> 4, v, event.conditionValue);
}

bool PageConditionsAreMet(const PageConditions& conditions, int32_t eventId) {
    return conditions.AreMetWith(eventId, [](int32_t code) { return g_Variables.GetValue(code, 0, nullptr); });
}
