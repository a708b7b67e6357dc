#pragma once
// The sprite that draws one character.
class Game_Character;

// Not yet built: graphics, shadows, overlays and drawing. A sprite only remembers its character,
// which it never owns.
class CharacterSprite {
public:
    CharacterSprite() = default;
    explicit CharacterSprite(Game_Character* c) : character(c) {}

    Game_Character* character = nullptr;
};
