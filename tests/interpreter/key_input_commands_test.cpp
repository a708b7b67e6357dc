// Key input commands: 123 read at once or after a wait, 125 simulated input, 126 enables. The input
// manager runs on fake devices, one update per frame.
#include <gtest/gtest.h>

#include <initializer_list>

#include "input/input_manager.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/system_values.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "state/game_state.h"
#include "support/input_fake_devices.h"
#include "support/interpreter_fixture.h"

namespace dunro_test {
namespace {

// Code kV0 is variable 0 of set 0, the one Var0 reads.
constexpr int32_t kV0 = 2000000;
// Flag bit 7 makes command 123 wait for input instead of reading at once. Bit 4 asks for the
// decision key.
constexpr int32_t kWait = 1 << 7;
constexpr int32_t kDecisionBit = 1 << 4;
constexpr int kEnter = 0x1C, kA = 0x1E, kUp = 0xC8;

// The device goes in bits 8 and up. The cases use 0 for combined buttons, 1 keyboard, 2 pad, 3
// mouse, 4 stick and triggers, 5 hat and 6 touch.
constexpr int32_t Device(int d) { return d << 8; }

class KeyInputCommandsTest : public InterpreterFixture {
protected:
    void SetUp() override {
        InterpreterFixture::SetUp();
        // All ten variables start at -5, so any write, even a write of 0, shows.
        g_Variables.variableSets[0].assign(10, -5);
        SetSystemValue(59, 0);  // the repeat settings of key waits, whatever other suites left
        SetSystemValue(60, 0);
        interp.Setup(false);
    }
    void TearDown() override {
        InterpreterFixture::TearDown();
        // Puts setting 59 back to 0 for other suites, since the repeat test turns it on.
        SetSystemValue(59, 0);
    }
    void Start(CommandList& l) { interp.Start(&l, -1, -1); }
    // One frame: the input update, then the interpreter.
    void Frame() {
        // The input updates first, so the interpreter sees this frame's fake keys.
        g_InputManager.Update();
        InterpreterFixture::Frame(interp);
    }
    // Runs one command at once against the current input state.
    int32_t ReadNow(std::initializer_list<int32_t> args) {
        list = {Cmd(123, args), Cmd(-1, {})};
        Start(list);
        // Points the interpreter at the command and calls the handler directly, so the read
        // happens with no frame update.
        interp.currentCommand = &list[0];
        interp.CommandKeyInput();
        return Var0();
    }
    static int32_t Var0() { return g_Variables.variableSets[0][0]; }

    FakeInputScope in;
    Game_Interpreter interp;
    CommandList list;
};

TEST_F(KeyInputCommandsTest, DecisionWaitBegunWhileHeldNeedsAFreshPress) {
    // Enter is already down when the wait begins. It must be released and pressed again before 10
    // is written.
    in.fake.keys[kEnter] = 1;
    g_InputManager.Update();
    CommandList l = {Cmd(123, {kV0, kWait | kDecisionBit | Device(0)}), Cmd(-1, {})};
    Start(l);
    Frame();
    EXPECT_EQ(interp.keyWait, 1);
    Frame();
    in.fake.keys[kEnter] = 0;
    Frame();
    EXPECT_EQ(Var0(), -5) << "nothing is written while waiting";
    EXPECT_EQ(interp.keyWait, 1);
    in.fake.keys[kEnter] = 1;
    Frame();
    EXPECT_EQ(Var0(), 10);
    EXPECT_EQ(interp.keyWait, 0);
    Frame();
    EXPECT_FALSE(interp.IsRunning()) << "the event went on after the key";
}

TEST_F(KeyInputCommandsTest, DecideRepeatSettingReportsAHeldDecisionOnItsPulse) {
    // Turns setting 59 on, with 24 and 6 in values 15 and 16. The held decision is expected to be
    // reported when decisionHeldFrames reaches 24.
    SetSystemValue(59, 1);
    SetSystemValue(15, 24);
    SetSystemValue(16, 6);
    in.fake.keys[kEnter] = 1;
    g_InputManager.Update();
    // Also asks for up, which the held decision holds back while the setting is on.
    in.fake.keys[kUp] = 1;
    CommandList l = {Cmd(123, {kV0, kWait | kDecisionBit | Device(0) | 3}), Cmd(-1, {})};
    Start(l);
    Frame();
    // Runs at most 40 frames and stops as soon as the wait ends.
    for (int frames = 1; frames < 40 && interp.keyWait != 0; ++frames) Frame();
    EXPECT_EQ(Var0(), 10);
    EXPECT_EQ(g_InputManager.decisionHeldFrames, 24) << "reported on the first repeat pulse";
}

TEST_F(KeyInputCommandsTest, KeyboardWaitIgnoresReservedKeys) {
    CommandList l = {Cmd(123, {kV0, kWait | Device(1)}), Cmd(-1, {})};
    Start(l);
    Frame();
    // None of these keys ends a keyboard wait. Key A then ends it and writes 100 + kA.
    for (int key : {kUp, kEnter, 0x39, 0x2A, 0x0E, 0x3A, 0x70, 0x93, 0xD0}) {
        in.fake.keys[key] = 1;
        Frame();
        in.fake.keys[key] = 0;
        EXPECT_EQ(interp.keyWait, 1) << "key " << key;
    }
    in.fake.keys[kA] = 1;
    Frame();
    EXPECT_EQ(Var0(), 100 + kA);
}

TEST_F(KeyInputCommandsTest, PadWaitSkipsTheButtonHeldAtTheStart) {
    in.fake.padMask = 0x20;  // button 2
    g_InputManager.Update();
    // Button 2 is held when the wait begins and stays ignored even after release. Button 3 then
    // ends the wait with 303.
    CommandList l = {Cmd(123, {kV0, kWait | Device(2)}), Cmd(-1, {})};
    Start(l);
    Frame();
    Frame();
    EXPECT_EQ(interp.keyWait, 1);
    in.fake.padMask = 0;
    Frame();
    EXPECT_EQ(interp.keyWait, 1);
    in.fake.padMask = 0x40;  // button 3
    Frame();
    EXPECT_EQ(Var0(), 303);
}

TEST_F(KeyInputCommandsTest, ImmediateReadsOfEachDevice) {
    InputManager& m = g_InputManager;
    struct Case {
        const char* name;
        int32_t packed;
        void (*set)(InputManager&);
        int32_t expected;
    };
    // Stick angles are in tenths of a degree, with 0 to the right and 900 down. Offsets of 300 and
    // 400 give length 500. A full 255 trigger gives 1000 and a trigger of -1 gives -3.
    const Case cases[] = {
        {"nothing held writes 0", Device(0) | kDecisionBit | 2, [](InputManager&) {}, 0},
        {"decision held", Device(0) | kDecisionBit, [](InputManager& i) { i.decision = 1; }, 10},
        {"cancel bit", Device(0) | (1 << 5), [](InputManager& i) { i.cancel = 1; }, 11},
        {"sub bit", Device(0) | (1 << 6), [](InputManager& i) { i.sub = 1; }, 12},
        {"dir8", Device(0) | 2, [](InputManager& i) { i.dir8 = 9; }, 9},
        {"up only", Device(0) | 3, [](InputManager& i) { i.dirUp = 1; }, 8},
        {"mouse right held", Device(3) | (1 << 5), [](InputManager& i) { i.mouseHeld[1] = 1; }, 21},
        {"mouse y", Device(3) | 2, [](InputManager& i) { i.mouseY = 77; }, 77},
        {"stick right: angle 0", Device(4) | 3, [](InputManager& i) { i.stickX = 1000; }, 0},
        {"stick down: angle 900", Device(4) | 3, [](InputManager& i) { i.stickY = 1000; }, 900},
        {"stick left: angle 1800", Device(4) | 3, [](InputManager& i) { i.stickX = -1000; }, 1800},
        {"stick up: angle 2700", Device(4) | 3, [](InputManager& i) { i.stickY = -1000; }, 2700},
        {"stick length", Device(4) | 4, [](InputManager& i) { i.stickX = 300, i.stickY = 400; }, 500},
        {"full left trigger", Device(4) | 9, [](InputManager& i) { i.triggerLeft = 255; }, 1000},
        {"no trigger", Device(4) | 9, [](InputManager& i) { i.triggerLeft = -1; }, -3},
        {"hat four-way 9000", Device(5) | 1, [](InputManager& i) { i.povFourWay = 9000; }, 6},
        {"hat eight-way 22500", Device(5) | 2, [](InputManager& i) { i.povAngle = 22500; }, 1},
        {"hat up at 31500", Device(5) | 3, [](InputManager& i) { i.povAngle = 31500; }, 8},
        {"hat centred", Device(5) | 7, [](InputManager& i) { i.povAngle = -1; }, 0},
        {"hat horizontal", Device(5) | 8, [](InputManager& i) { i.povAngle = 13500; }, 6},
        {"touch point missing", Device(6) | 1, [](InputManager&) {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the input between cases so one case's input cannot leak into the next.
        m.Reset();
        c.set(m);
        EXPECT_EQ(ReadNow({kV0, c.packed, 0}), c.expected);
    }
}

TEST_F(KeyInputCommandsTest, SimulatedKeyLastsOneUpdate) {
    // The first command uses device 1 (1 << 28) with code 400, which is held at key 255. The
    // second uses device 0 with 0x81, which is expected to press the decision key and up.
    list = {Cmd(125, {1 << 28, 400}), Cmd(125, {0 << 28 | 0x81}), Cmd(-1, {})};
    Start(list);
    g_GameState.commandsPerFrame = 0;
    // One interpreter update applies both commands, and the input update after it shows their
    // keys.
    interp.Update();
    g_InputManager.Update();
    EXPECT_EQ(g_InputManager.keyState[255], 1) << "code 400 is clamped to key 255";
    EXPECT_EQ(g_InputManager.decision, 1);
    EXPECT_EQ(g_InputManager.dirUp, 1);
    // The next input update, with no new commands, drops them.
    g_InputManager.Update();
    EXPECT_EQ(g_InputManager.keyState[255], 0);
    EXPECT_EQ(g_InputManager.decision, 0);
}

TEST_F(KeyInputCommandsTest, EnablesForPlayerControlsAndEverywhere) {
    struct Case {
        const char* name;
        int32_t bits;
        uint8_t enUp, ctlUp;
        int32_t reported;
    };
    // The 0x80 in each command picks up. Bit 8 takes up away from player control only, bit 9 turns
    // it off everywhere and wins over bit 8, and neither bit turns it back on. Command 123 reports
    // up as 8 only while up is enabled.
    const Case cases[] = {
        {"bit 8: the player cannot walk up, key input still sees it", 0x100, 1, 0, 8},
        {"bit 9: off everywhere", 0x200, 0, 0, 0},
        {"bits 8 and 9: bit 9 wins", 0x300, 0, 0, 0},
        {"neither: on again", 0, 1, 1, 8},
    };
    // Up stays held for every case.
    in.fake.keys[kUp] = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list = {Cmd(126, {0 << 28 | 0x80 | c.bits}), Cmd(-1, {})};
        Start(list);
        g_GameState.commandsPerFrame = 0;
        interp.Update();
        EXPECT_EQ(g_InputManager.enUp, c.enUp);
        EXPECT_EQ(g_InputManager.ctlUp, c.ctlUp);
        EXPECT_EQ(g_InputManager.ctlDown, 1) << "only the chosen direction changes";
        g_InputManager.Update();
        EXPECT_EQ(ReadNow({kV0, Device(0) | 3, 0}), c.reported);
    }

    // Device 1: one key, every key, mouse and pad.
    list = {Cmd(126, {1 << 28 | 0x100, 100 + kA}), Cmd(126, {1 << 28 | 0x100 | 1}), Cmd(-1, {})};
    Start(list);
    g_GameState.commandsPerFrame = 0;
    interp.Update();
    EXPECT_EQ(g_InputManager.keyEnabled[kA], 0);
    EXPECT_EQ(g_InputManager.keyEnabled[kA + 1], 1);
    EXPECT_EQ(g_InputManager.enMouse, 0);
    list = {Cmd(126, {1 << 28 | 3}), Cmd(-1, {})};
    Start(list);
    interp.Update();
    EXPECT_EQ(g_InputManager.keyEnabled[kA], 1);
    EXPECT_EQ(g_InputManager.enMouse, 1);
}

}  // namespace
}  // namespace dunro_test
