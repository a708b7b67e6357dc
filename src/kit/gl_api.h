/*
 * Lists each OpenGL function the kit calls once, and declares a pointer for each in kit::gl;
 * gl_api.cpp defines those pointers as null and Load fills them through SDL. The list is an
 * X-macro: every entry hands a function-pointer type from glcorearb.h and a GL name to whatever
 * macro X the includer passes. The same list therefore yields the declarations below and the
 * definitions and lookups in gl_api.cpp. Code that opens namespace kit::gl calls the pointers
 * under the plain GL names. Each pointer stays null until Load has run, so no listed call may come
 * before it.
 */
#pragma once
// OpenGL 3.3 core entry points, loaded through SDL once a context exists.
#include <GL/glcorearb.h>

// Each X(type, name) line pairs a PFN typedef with the name that Load passes as a string, through
// #name, to SDL_GL_GetProcAddress. The name must therefore match the GL spelling letter for
// letter, and the type must match that same function, or calls through the pointer get the wrong
// signature. Adding a function takes one line here and nothing in gl_api.cpp. Load then returns
// false on a driver that lacks it. Every line but the last ends in a backslash, so appending an
// entry means giving the old last line one.
#define DUNRO_GL_FUNCTIONS(X)                                                                   \
    X(PFNGLGETSTRINGPROC, glGetString)                                                          \
    X(PFNGLGETSTRINGIPROC, glGetStringi)                                                        \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                                      \
    X(PFNGLGETERRORPROC, glGetError)                                                            \
    X(PFNGLENABLEPROC, glEnable)                                                                \
    X(PFNGLDISABLEPROC, glDisable)                                                              \
    X(PFNGLVIEWPORTPROC, glViewport)                                                            \
    X(PFNGLSCISSORPROC, glScissor)                                                              \
    X(PFNGLCLEARCOLORPROC, glClearColor)                                                        \
    X(PFNGLCLEARPROC, glClear)                                                                  \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                          \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                                  \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                                      \
    X(PFNGLREADPIXELSPROC, glReadPixels)                                                        \
    X(PFNGLFINISHPROC, glFinish)                                                                \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                                                      \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                                \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                                                      \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                  \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                                        \
    X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                                                  \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                                                  \
    X(PFNGLCOPYTEXSUBIMAGE2DPROC, glCopyTexSubImage2D)                                          \
    X(PFNGLGENSAMPLERSPROC, glGenSamplers)                                                      \
    X(PFNGLDELETESAMPLERSPROC, glDeleteSamplers)                                                \
    X(PFNGLBINDSAMPLERPROC, glBindSampler)                                                      \
    X(PFNGLSAMPLERPARAMETERIPROC, glSamplerParameteri)                                          \
    X(PFNGLSAMPLERPARAMETERFPROC, glSamplerParameterf)                                          \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                              \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                        \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                              \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                    \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                              \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                        \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                  \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                        \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                        \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                                                  \
    X(PFNGLMAPBUFFERRANGEPROC, glMapBufferRange)                                                \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer)                                                      \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                              \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                        \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                              \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                              \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                      \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                                        \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                    \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                    \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                  \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                      \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                            \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                    \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                  \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                    \
    X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)                                        \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                      \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                    \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                          \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                  \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                        \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                        \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                          \
    X(PFNGLUNIFORM1IVPROC, glUniform1iv)                                                        \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                          \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                                          \
    X(PFNGLUNIFORM2IPROC, glUniform2i)                                                          \
    X(PFNGLUNIFORM4IPROC, glUniform4i)                                                          \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                                          \
    X(PFNGLUNIFORM1FVPROC, glUniform1fv)

namespace kit::gl {
// Expands the list into one extern declaration per entry; the definitions live in gl_api.cpp. The
// macro is undefined right after so its name stays free for other files. Because these are
// variables inside kit::gl, they are distinct from any GL prototypes declared at global scope. A
// call made before Load, or through a pointer a failed Load left null, jumps through a null
// pointer.
#define DUNRO_GL_DECLARE(type, name) extern type name;
// After a failed Load the pointers that did resolve stay set, since Load assigns every entry
// rather than stopping at the first miss. Callers should still treat the whole set as unusable.
DUNRO_GL_FUNCTIONS(DUNRO_GL_DECLARE)
#undef DUNRO_GL_DECLARE

// Resolves every entry point; false when one is missing.
bool Load();
}  // namespace kit::gl
