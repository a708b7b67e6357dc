#pragma once
// The sprite that draws one character: its body chip, shadow and overlay chips, with the bush
// effect, blending, tone and flash.
#include <string>
#include <vector>

class Game_Character;

// What a sprite has loaded and placed; copied member-wise.
struct CharacterSpriteFields {
    int graphicIndex = -1;
    int cell = 1;
    int shadowCell = 1;
    int shadowGraphicIndex = -1;
    int screenX = 0;
    int screenY = 0;
    int sortY = 0;
    int opacity = 0;
    int blend = 0;
    int tileId = -1;
    int anchorX = 0;
    int anchorY = 0;
    int shadowHalfWidth = 0;
    int shadowHeight = 0;
    std::string fileName;
    bool graphicMissing = false;
    int cellWidth = 0;
    int cellHeight = 0;
    int layout = 0;
    int columns = 6;
    int shadowColumns = 0;
    std::vector<int> overlayGraphicIndex;
    std::vector<std::string> overlayNames;
    std::vector<int> overlayAnchorX;
    std::vector<int> overlayAnchorY;
    std::vector<int> overlayCellWidth;
    std::vector<int> overlayCellHeight;
};

class CharacterSprite : public CharacterSpriteFields {
public:
    CharacterSprite() = default;
    // Loads the character's graphics and draws it once to the current draw target.
    explicit CharacterSprite(Game_Character* c);
    // A character points back at its sprite. Only a move hands that link over (the source lets go
    // of the character), so a sprite set rebuilt or grown in a vector never leaves a character
    // pointing at a dead sprite. A copy draws the same character but the link stays where it was.
    CharacterSprite(const CharacterSprite&) = default;
    CharacterSprite& operator=(const CharacterSprite&) = default;
    CharacterSprite(CharacterSprite&& other) noexcept;
    CharacterSprite& operator=(CharacterSprite&& other) noexcept;
    ~CharacterSprite() = default;

    void Draw();
    // Brings the loaded graphics in line with the character.
    void ReloadGraphic();
    // 0 cells per row, 1 rows, 2 the current cell; 0 for any other type.
    int GetCellInfo(int type) const;

    Game_Character* character = nullptr;  // not owned

private:
    void TakeCharacterFrom(CharacterSprite& other);
    void ReloadBody(bool reloadRequested);
    void ReloadShadow();
    void ReloadOverlays(bool reloadRequested);
    void ChooseCell();
};
