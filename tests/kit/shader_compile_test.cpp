// The renderer's and the filters' shader stages come from one compile step: a stage that does not
// compile is deleted and reads as 0, so no program is linked from it.
#include <gtest/gtest.h>

#include "kit/kit_internal.h"
#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

class ShaderCompileTest : public KitTest {};

TEST_F(ShaderCompileTest, AStageThatDoesNotCompileIsZero) {
    const GLuint good = kit::CompileShader(GL_VERTEX_SHADER, {"#version 330 core\n", "void main() { gl_Position = vec4(0.0); }\n"});
    EXPECT_NE(good, 0u);
    kit::gl::glDeleteShader(good);
    EXPECT_EQ(kit::CompileShader(GL_FRAGMENT_SHADER, {"#version 330 core\n", "not a shader\n"}), 0u);
}

}  // namespace
}  // namespace dunro_test
