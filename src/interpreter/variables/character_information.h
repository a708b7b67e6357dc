#pragma once
// The character-information variable codes 9,100,000..9,189,999: ten items of a map event (by id)
// or of a party member (0 the player, 1..5 the followers).
#include <cstdint>
#include <string>

class Game_Character;
struct SystemState;

// Party member `member`: 0 the player, 1..5 the followers; null for any other number.
Game_Character* PartyCharacter(int32_t member);
// The character a code names, null when there is none.
Game_Character* CharacterOfInformationCode(int32_t code);
int32_t GetCharacterInformation(int32_t code);
// A party member's shadow (item 5) also goes to `state`: the state of the store written, which is
// a save slot's own for a slot write.
void SetCharacterInformation(int32_t code, int32_t value, SystemState* state);
// Item 9: the CharaChip file; "<<ERROR>>" when no character has that number.
std::string GetCharacterGraphicText(int32_t code);
void SetCharacterGraphicText(int32_t code, const std::string& name);
