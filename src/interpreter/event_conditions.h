#pragma once
// Common-event run conditions and map-event page conditions, tested on the live variables.
#include <cstdint>

struct CommonEvent;
struct PageConditions;

// The run condition, without rebasing the code to the event.
bool CheckRunCondition(const CommonEvent& event);
// The page's conditions for map event `eventId`.
bool PageConditionsAreMet(const PageConditions& conditions, int32_t eventId);
