#pragma once
// The sprite that draws one character.
class Game_Character;

// Not yet built: graphics, shadows, overlays and drawing. A sprite only remembers its character,
// which it never owns.
class CharacterSprite {
public:
    CharacterSprite() = default;
    explicit CharacterSprite(Game_Character* c) : character(c) {}

    // Not yet built: loading the character's graphic again; the stand-in loads none.
    void ReloadGraphic() {}

    Game_Character* character = nullptr;
};
