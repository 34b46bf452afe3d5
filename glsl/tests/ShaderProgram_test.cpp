// ShaderProgram against the real driver: loading from files and memory, the
// log, the uniform and attribute operations, and the capability queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "glext/Extensions.h"
#include "glsl/ShaderProgram.h"
#include "resources/DataBuffer.h"
#include "support/GlTest.h"
#include "support/TestPaths.h"

using dusk::Matrix4;
using dusk::ShaderProgram;
using dusk::Vector2;
using dusk::Vector3;
using dusk::Vector4;

namespace {

// Every uniform and the attribute feed color, which the fragment shader reads. A linker may drop
// an input that has no effect on the result, and its name would then look up as -1 and fail the
// value tests.
const char* kVertex =
    "uniform vec3 lightPos;\n"
    "uniform float time;\n"
    "uniform vec2 offset;\n"
    "uniform vec4 tint;\n"
    "uniform mat3 basis;\n"
    "attribute vec4 weight;\n"
    "varying vec4 color;\n"
    "void main() {\n"
    "    color = tint + vec4(lightPos, time) + vec4(offset, 0.0, 0.0) + weight + vec4(basis[2], 0.0);\n"
    "    gl_Position = ftransform();\n"
    "}\n";

// Both tex and mode scale the final colour so that they stay active after linking. The int mode is
// converted with float() because early GLSL has no implicit conversion from int.
const char* kFragment =
    "uniform sampler2D tex;\n"
    "uniform int mode;\n"
    "varying vec4 color;\n"
    "void main() {\n"
    "    gl_FragColor = color * texture2D(tex, vec2(0.5)) * float(mode);\n"
    "}\n";

// Passes column 1 of a matrix uniform straight to the colour.
const char* kMatrixVertex = "void main() { gl_Position = gl_Vertex; }\n";
const char* kMatrixFragment =
    "uniform mat4 xform;\n"
    "void main() { gl_FragColor = xform[1]; }\n";

// Returns the path even when the write fails, since EXPECT_TRUE records the failure without
// leaving the function.
std::string writeShader(const std::string& name, const std::string& text) {
    std::string path = dusk::test::scratchDir() + "/" + name;
    EXPECT_TRUE(dusk::test::writeFile(path, text));
    return path;
}

// A DataBuffer holding a copy of text.
dusk::DataBuffer* bufferOf(const std::string& text) {
    // The spare byte keeps the allocation nonzero for an empty text. It is left unset and is not
    // counted in the size passed on, so a reader that relied on a terminating zero would run into
    // garbage. The caller owns the returned object.
    void* block = std::malloc(text.size() + 1);
    std::memcpy(block, text.data(), text.size());
    return new dusk::DataBuffer(block, int(text.size()));
}

// The info log of an object, read straight from the driver.
std::string driverLog(GLhandleARB object) {
    GLint length = 0;
    dusk::glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The reported length includes the terminating zero, so a length of 0 means there is no log at
    // all and nothing to fetch.
    if (length < 1) return "";
    std::string text(size_t(length), '\0');
    GLsizei written = 0;
    dusk::glGetInfoLogARB(object, length, &written, &text[0]);
    // written leaves out the terminating zero, so this trims it: a reported length of 2048 gives a
    // string of 2047 characters. With the zero kept, comparisons against the program's log would
    // fail.
    text.resize(size_t(written));
    return text;
}

int attachedCount(GLhandleARB program) {
    // Starting at -1 tells a failed query, which leaves the variable untouched, from a program
    // that has no shaders attached.
    GLint count = -1;
    dusk::glGetObjectParameterivARB(program, GL_OBJECT_ATTACHED_OBJECTS_ARB, &count);
    return count;
}

// Compiles text into a new vertex shader object of the test's own.
GLhandleARB compiledVertex(const std::string& text) {
    // The compile status is not checked, because the tests also use this helper on faulty sources
    // to obtain the driver's message. The caller must delete the returned object.
    GLhandleARB shader = dusk::glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    const GLcharARB* source = text.c_str();
    dusk::glShaderSourceARB(shader, 1, &source, nullptr);
    dusk::glCompileShaderARB(shader);
    return shader;
}

void expectVector(const Vector4& v, float x, float y, float z, float w) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
    EXPECT_FLOAT_EQ(v.w, w);
}

// Gives each test a drained error queue and two known good shader files, then fails the test if it
// leaves an OpenGL error behind. Tests that provoke an error must therefore have it consumed
// before they end.
class ShaderProgramTest : public ::testing::Test {
protected:
    // Runs once per suite, not once per test, so a test that replaces an entry point must put it
    // back or the tests after it run without it.
    static void SetUpTestSuite() { dusk::loadExtensionEntryPoints(); }
    void SetUp() override {
        // One glGetError call returns a single error flag, so several may need taking. An error
        // left over from an earlier test would make the first load of this one fail.
        while (glGetError() != GL_NO_ERROR) {
        }
        vertexPath = writeShader("good.vsh", kVertex);
        fragmentPath = writeShader("good.fsh", kFragment);
    }
    void TearDown() override { EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); }

    std::string vertexPath, fragmentPath;
};

TEST_F(ShaderProgramTest, StartsEmpty) {
    ShaderProgram program;
    EXPECT_EQ(program.getProgramObject(), 0u);
    EXPECT_FALSE(program.isOk());
    EXPECT_EQ(program.getLog(), "");
    EXPECT_EQ(program.getGlError(), "");
    program.clear();  // nothing to delete, no error raised
}

TEST_F(ShaderProgramTest, GoodFilesLinkWithProgressLines) {
    ShaderProgram program;
    ASSERT_TRUE(program.loadFromFiles(vertexPath.c_str(), fragmentPath.c_str())) << program.getLog();
    EXPECT_TRUE(program.isOk());
    EXPECT_NE(program.getProgramObject(), 0u);
    EXPECT_EQ(attachedCount(program.getProgramObject()), 2);
    // The driver has nothing to say about these shaders.
    EXPECT_EQ(program.getLog(), "Loading vertex shader\nLoading fragment shader\nLinking programs\n");

    program.bind();
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // The query returns a signed integer, so it is cast to the handle type before comparing.
    EXPECT_EQ(GLhandleARB(current), program.getProgramObject());
    program.unbind();
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
}

TEST_F(ShaderProgramTest, CompileErrorPutsTheDriverLogInTheLog) {
    const std::string broken = "void main() { gl_Position = vec4(1.0) +* 2; }\n";
    ShaderProgram program;
    EXPECT_FALSE(program.loadFromFiles(writeShader("broken.vsh", broken).c_str(), fragmentPath.c_str()));
    EXPECT_FALSE(program.isOk());

    // The same source is compiled separately to learn what this driver says about it, which avoids
    // fixing any driver's wording in the test.
    GLhandleARB reference = compiledVertex(broken);
    const std::string expected = driverLog(reference);
    // Deleted before the assertion below, which would leave the test early and leak the object.
    dusk::glDeleteObjectARB(reference);
    // With an empty driver log the comparison that follows would pass without showing that any
    // compile message had been copied.
    ASSERT_FALSE(expected.empty());
    // Nothing after the failed stage: no fragment shader, no link.
    EXPECT_EQ(program.getLog(), "Loading vertex shader\n" + expected);
    EXPECT_EQ(attachedCount(program.getProgramObject()), 0);
}

TEST_F(ShaderProgramTest, BothFilesMissing) {
    const std::string dir = dusk::test::scratchDir();
    const std::string v = dir + "/none.vsh", f = dir + "/none.fsh";
    ShaderProgram program;
    // The result is kept rather than asserted, because drivers may differ on whether a program
    // without shaders links.
    const bool linked = program.loadFromFiles(v.c_str(), f.c_str());

    GLint status = -1;
    dusk::glGetObjectParameterivARB(program.getProgramObject(), GL_OBJECT_LINK_STATUS_ARB, &status);
    EXPECT_EQ(linked, status != 0);  // the driver's verdict on an empty program
    // The two "Cannot open" notes end without a newline, so they and the link line run together.
    // The link line still appears: a missing file skips its stage but does not stop the load.
    EXPECT_EQ(program.getLog(), "Cannot open \"" + v + "\"Cannot open \"" + f + "\"Linking programs\n" +
                                    driverLog(program.getProgramObject()));
    EXPECT_EQ(attachedCount(program.getProgramObject()), 0);
}

TEST_F(ShaderProgramTest, EmptyFileLeavesItsStageOut) {
    ShaderProgram program;
    // A fragment shader alone can link, since the fixed-function pipeline then does the vertex
    // work.
    EXPECT_TRUE(program.loadFromFiles(writeShader("empty.vsh", "").c_str(), fragmentPath.c_str())) << program.getLog();
    EXPECT_EQ(program.getLog(), "Error loading vertex shaderLoading fragment shader\nLinking programs\n");
    EXPECT_EQ(attachedCount(program.getProgramObject()), 1);

    ShaderProgram other;
    other.loadFromFiles(vertexPath.c_str(), writeShader("empty.fsh", "").c_str());
    // rfind with position 0 tests for a prefix. The fragment note comes before the vertex progress
    // line, which shows that both files are read before either is compiled. The rest of the log
    // and the link result are left open.
    EXPECT_EQ(other.getLog().rfind("Error loading fragment shaderLoading vertex shader\n", 0), 0u) << other.getLog();
}

TEST_F(ShaderProgramTest, PendingErrorStopsTheLoadBeforeAnyShader) {
    glEnable(0xFFFF);  // leaves GL_INVALID_ENUM pending
    ShaderProgram program;
    EXPECT_FALSE(program.loadFromFiles(vertexPath.c_str(), fragmentPath.c_str()));
    EXPECT_EQ(program.getGlError(), reinterpret_cast<const char*>(gluErrorString(GL_INVALID_ENUM)));
    EXPECT_EQ(program.getLog(), "");
    // A count of 0 rather than the helper's initial -1 shows that the program object already
    // exists when the pending error stops the load.
    EXPECT_EQ(attachedCount(program.getProgramObject()), 0);
    // Only that one error was taken; the next load goes through.
    EXPECT_TRUE(program.loadFromFiles(vertexPath.c_str(), fragmentPath.c_str()));
}

TEST_F(ShaderProgramTest, SecondLoadAppendsToTheLogAndRelinks) {
    ShaderProgram program;
    ASSERT_TRUE(program.loadFromFiles(vertexPath.c_str(), fragmentPath.c_str()));
    const std::string first = program.getLog();
    const GLhandleARB object = program.getProgramObject();
    ASSERT_TRUE(program.loadFromFiles(vertexPath.c_str(), fragmentPath.c_str())) << program.getLog();
    // The progress lines repeat exactly, so two identical loads give the same text twice over.
    EXPECT_EQ(program.getLog(), first + first);
    EXPECT_EQ(program.getProgramObject(), object);  // the program object is reused
    // If the first load's shaders had stayed attached, this count would be 4.
    EXPECT_EQ(attachedCount(object), 2);            // holding only the new shaders

    // A shader that failed to compile is replaced by the next load too.
    const std::string broken = writeShader("broken2.vsh", "void main() { oops }\n");
    EXPECT_FALSE(program.loadFromFiles(broken.c_str(), fragmentPath.c_str()));
    // Replacing shaders after a failed compile must not raise an error either, such as one from
    // detaching a shader that was not attached.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(program.loadFromFiles(vertexPath.c_str(), fragmentPath.c_str())) << program.getLog();
    EXPECT_EQ(attachedCount(object), 2);

    // clear keeps the log; a load after it starts from a new program object.
    const std::string kept = program.getLog();
    program.clear();
    EXPECT_EQ(program.getProgramObject(), 0u);
    EXPECT_FALSE(program.isOk());
    EXPECT_EQ(program.getLog(), kept);
}

TEST_F(ShaderProgramTest, LoadFromDataTakesBuffersWithoutTerminatingZero) {
    std::unique_ptr<dusk::DataBuffer> v(bufferOf(kVertex)), f(bufferOf(kFragment));
    ShaderProgram program;
    EXPECT_TRUE(program.loadFromData(v.get(), f.get())) << program.getLog();

    // A buffer without data is handed over as an empty text.
    dusk::DataBuffer empty(nullptr, 0);
    ShaderProgram other;
    other.loadFromData(&empty, nullptr);
    EXPECT_EQ(other.getLog().rfind("Loading vertex shader\n", 0), 0u);
}

// Logs whose length (terminating zero included) falls on either side of the
// 2048 bytes read without the heap arrive whole.
TEST_F(ShaderProgramTest, LongDriverLogsArriveWhole) {
    ShaderProgram program;
    // One program serves all targets and its log keeps growing, so each round compares against the
    // text held before its own append.
    for (GLint target : {2047, 2048, 2049, 9000}) {
        SCOPED_TRACE(target);
        // Every use of an undeclared name adds a line to the log; the last
        // line names a padding identifier whose length tunes the total.
        const int lines = target / 110;
        // At least one padding character is used; the loop below adjusts the number until the log
        // has the wanted length.
        int padLength = 1;
        GLint length = 0;
        GLhandleARB shader = 0;
        // Each round compiles, measures the log and corrects the padding by the shortfall. With a
        // padding of 1, a log of 1900 and a target of 2048, the next padding is 149. Further
        // rounds settle the length if the log does not grow one for one, and 20 attempts bound the
        // search.
        for (int attempt = 0; attempt < 20 && length != target; ++attempt) {
            // Frees the previous attempt only, so the shader from the last round survives for the
            // checks after the loop.
            if (shader) dusk::glDeleteObjectARB(shader);
            std::string text = "void main() {\n";
            for (int i = 0; i < lines; ++i) text += "gl_Position = vec4(u);\n";
            text += "gl_Position = vec4(p" + std::string(size_t(padLength), 'x') + ");\n}\n";
            shader = compiledVertex(text);
            dusk::glGetObjectParameterivARB(shader, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
            // A log that is too long gives a negative correction. The lower bound of 1 keeps the
            // value from going negative, which the size_t cast above would turn into a huge
            // length.
            padLength = std::max(1, padLength + (target - length));
        }
        // If the search missed the exact length, the buffer boundary would go untested, so the
        // test stops here.
        ASSERT_EQ(length, target);
        const std::string before = program.getLog();
        program.appendInfoLog(shader);
        EXPECT_EQ(program.getLog(), before + driverLog(shader));
        // The target counts the terminating zero and the appended text does not: a target of 2049
        // adds 2048 characters.
        EXPECT_EQ(program.getLog().size(), before.size() + size_t(target - 1));
        dusk::glDeleteObjectARB(shader);
    }
}

TEST_F(ShaderProgramTest, CheckGlErrorTakesOneErrorAndKeepsItsText) {
    ShaderProgram program;
    EXPECT_TRUE(program.checkGlError());
    glEnable(0xFFFF);
    EXPECT_FALSE(program.checkGlError());
    EXPECT_EQ(program.getGlError(), reinterpret_cast<const char*>(gluErrorString(GL_INVALID_ENUM)));
    EXPECT_TRUE(program.checkGlError());
    // The successful check in between does not reset the text, so getGlError alone cannot tell
    // whether an error is pending now.
    EXPECT_EQ(program.getGlError(), reinterpret_cast<const char*>(gluErrorString(GL_INVALID_ENUM)));
    EXPECT_EQ(program.getLog(), "");
}

TEST_F(ShaderProgramTest, ClearDeletesTheObjects) {
    ShaderProgram program;
    ASSERT_TRUE(program.loadFromFiles(vertexPath.c_str(), fragmentPath.c_str()));
    // Saved first, because clear resets the program's own handle to 0.
    const GLhandleARB object = program.getProgramObject();
    program.clear();
    EXPECT_EQ(program.getProgramObject(), 0u);
    GLint status = 0;
    dusk::glGetObjectParameterivARB(object, GL_OBJECT_LINK_STATUS_ARB, &status);
    // The program was not made current, so its deletion takes effect at once and the old handle is
    // invalid. Reading the error here also consumes it, as TearDown requires.
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));  // no such object any more
}

// Covers both paths that delete objects. With the entry point null the handles are still reset but
// the driver's objects stay alive, so the test remembers both program handles and deletes them
// itself.
TEST_F(ShaderProgramTest, ClearAndDestructorSkipAMissingDeleteEntryPoint) {
    const auto saved = dusk::glDeleteObjectARB;
    GLhandleARB left[2] = {};
    {
        ShaderProgram program;
        ASSERT_TRUE(program.loadFromFiles(vertexPath.c_str(), fragmentPath.c_str()));
        left[0] = program.getProgramObject();
        dusk::glDeleteObjectARB = nullptr;
        program.clear();
        EXPECT_EQ(program.getProgramObject(), 0u);
        // Put back so that the second load runs with the full set of entry points; only the
        // destructor is then left without it.
        dusk::glDeleteObjectARB = saved;

        EXPECT_TRUE(program.loadFromFiles(vertexPath.c_str(), fragmentPath.c_str()));
        left[1] = program.getProgramObject();
        dusk::glDeleteObjectARB = nullptr;
    }  // the destructor runs without the entry point
    // Restored for the cleanup below and for later tests, which share this global pointer.
    dusk::glDeleteObjectARB = saved;
    for (GLhandleARB object : left) {
        ASSERT_NE(object, 0u);
        dusk::glDeleteObjectARB(object);
    }
}

TEST_F(ShaderProgramTest, LoadWithoutEntryPointsFails) {
    const auto saved = dusk::glCreateProgramObjectARB;
    dusk::glCreateProgramObjectARB = nullptr;
    ShaderProgram program;
    EXPECT_FALSE(program.loadFromFiles(vertexPath.c_str(), fragmentPath.c_str()));
    // Restored before the last check. The expectations above are not fatal, so this line is
    // reached even when they fail.
    dusk::glCreateProgramObjectARB = saved;
    EXPECT_EQ(program.getProgramObject(), 0u);
}

// Adds a linked program that is current for the whole test, as the uniform setters act on the
// current program.
class UniformTest : public ShaderProgramTest {
protected:
    void SetUp() override {
        // The base part must come first: it writes the files that the load reads and clears
        // pending errors that would stop it.
        ShaderProgramTest::SetUp();
        // A fatal failure in SetUp skips the test body, so no test runs against a program that did
        // not link.
        ASSERT_TRUE(program.loadFromFiles(vertexPath.c_str(), fragmentPath.c_str())) << program.getLog();
        program.bind();
    }
    void TearDown() override {
        // Unbinding first lets the base class's error check cover it too, and the program is no
        // longer current when the member is destroyed.
        program.unbind();
        ShaderProgramTest::TearDown();
    }
    ShaderProgram program;
};

TEST_F(UniformTest, ValuesRoundTrip) {
    EXPECT_TRUE(program.setUniformVector("lightPos", Vector3(1.5f, -2.0f, 3.25f)));
    expectVector(program.getUniformVector("lightPos"), 1.5f, -2.0f, 3.25f, 0.0f);
    EXPECT_TRUE(program.setUniformVector("offset", Vector2(0.5f, 7.0f)));
    expectVector(program.getUniformVector("offset"), 0.5f, 7.0f, 0.0f, 0.0f);
    EXPECT_TRUE(program.setUniformVector("tint", Vector4(0.1f, 0.2f, 0.3f, 0.4f)));
    expectVector(program.getUniformVector("tint"), 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_TRUE(program.setUniformFloat("time", 42.5f));
    expectVector(program.getUniformVector("time"), 42.5f, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(program.setUniformInt("mode", 3));
    // Reading goes through the float query, so integer and sampler uniforms come back converted: 3
    // reads as 3.0.
    expectVector(program.getUniformVector("mode"), 3.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(program.setSamplerUnit("tex", 2));
    expectVector(program.getUniformVector("tex"), 2.0f, 0.0f, 0.0f, 0.0f);

    // The by-location forms reach the same uniforms.
    const GLint tint = program.uniformLocation("tint");
    ASSERT_GE(tint, 0);
    EXPECT_TRUE(program.setUniformVector(tint, Vector4(4, 3, 2, 1)));
    expectVector(program.getUniformVector("tint"), 4, 3, 2, 1);
    EXPECT_TRUE(program.setUniformVector(program.uniformLocation("lightPos"), Vector3(9, 8, 7)));
    expectVector(program.getUniformVector("lightPos"), 9, 8, 7, 0);
    EXPECT_TRUE(program.setUniformVector(program.uniformLocation("offset"), Vector2(-1, -2)));
    expectVector(program.getUniformVector("offset"), -1, -2, 0, 0);
    EXPECT_TRUE(program.setUniformFloat(program.uniformLocation("time"), -0.5f));
    expectVector(program.getUniformVector("time"), -0.5f, 0, 0, 0);
    EXPECT_TRUE(program.setSamplerUnit(program.uniformLocation("tex"), 1));
    expectVector(program.getUniformVector("tex"), 1, 0, 0, 0);
}

TEST_F(UniformTest, Matrix3GoesInStorageOrder) {
    dusk::Matrix3 m;
    // Nine different values expose a wrong order: uploaded with a transpose, the second float read
    // back would be 4 instead of 2.
    for (int i = 0; i < 9; ++i) m.m[i] = float(i + 1);
    EXPECT_TRUE(program.setUniformMatrix("basis", m));
    float stored[9] = {};
    // Queried directly because getUniformVector returns only the first four of the nine floats.
    dusk::glGetUniformfvARB(program.getProgramObject(), program.uniformLocation("basis"), stored);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(stored[i], m.m[i]);  // columns read back = stored rows
    // getUniformVector gives the first four floats, and nothing is written past them.
    expectVector(program.getUniformVector("basis"), 1, 2, 3, 4);
}

TEST_F(UniformTest, InactiveNamesAndLocations) {
    // No shader here declares this name, so the lookup fails and each by-name setter below must
    // report false without raising an error.
    EXPECT_EQ(program.uniformLocation("unused"), -1);
    EXPECT_FALSE(program.setUniformFloat("unused", 1.0f));
    EXPECT_FALSE(program.setUniformInt("unused", 1));
    EXPECT_FALSE(program.setUniformVector("unused", Vector2(1, 1)));
    EXPECT_FALSE(program.setUniformVector("unused", Vector3(1, 1, 1)));
    EXPECT_FALSE(program.setUniformVector("unused", Vector4(1, 1, 1, 1)));
    EXPECT_FALSE(program.setUniformMatrix("unused", Matrix4{}));
    EXPECT_FALSE(program.setUniformMatrix("unused", dusk::Matrix3{}));
    EXPECT_FALSE(program.setSamplerUnit("unused", 0));
    expectVector(program.getUniformVector("unused"), 0, 0, 0, 0);
    expectVector(program.getAttribute("unused"), 0, 0, 0, 0);
    EXPECT_FALSE(program.setAttribute("unused", Vector4(1, 1, 1, 1)));

    // The two by-location forms differ on purpose in this case: the sampler form rejects a
    // negative location itself, while the int form hands it on and reports true.
    EXPECT_FALSE(program.setSamplerUnit(GLint(-1), 0));
    EXPECT_TRUE(program.setUniformInt(GLint(-1), 5));  // the driver ignores location -1
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(UniformTest, AttributesSetReadAndBind) {
    const GLint index = program.attributeIndex("weight");
    // Generic attribute 0 stands for the vertex position in this OpenGL, and its current value
    // cannot be queried, so the reads below need a higher index.
    ASSERT_GT(index, 0);
    EXPECT_TRUE(program.setAttribute("weight", Vector4(0.25f, 0.5f, 0.75f, 1.0f)));
    expectVector(program.getAttribute("weight"), 0.25f, 0.5f, 0.75f, 1.0f);
    // The cast to GLuint matches the by-index overload's parameter type.
    EXPECT_TRUE(program.setAttribute(GLuint(index), Vector4(4, 5, 6, 7)));
    expectVector(program.getAttribute(GLuint(index)), 4, 5, 6, 7);
    EXPECT_EQ(program.attributeIndex("unused"), -1);

    // A binding takes effect at the next link.
    const GLuint wanted = GLuint(index) == 5 ? 6 : 5;
    // The requested index is chosen to differ from the present one: 5, or 6 if the driver already
    // gave 5. Otherwise the check after relinking would prove nothing.
    EXPECT_TRUE(program.bindAttribute(wanted, "weight"));
    EXPECT_EQ(program.attributeIndex("weight"), index);
    // The reload links the same program object again, which is why the binding made above still
    // applies to it.
    ASSERT_TRUE(program.loadFromFiles(vertexPath.c_str(), fragmentPath.c_str()));
    EXPECT_EQ(program.attributeIndex("weight"), GLint(wanted));
}

// The stored rows of a Matrix4 arrive as the shader's columns: the shader
// paints column 1, which must be stored row 1.
TEST_F(ShaderProgramTest, Matrix4RowsArriveAsShaderColumns) {
    std::unique_ptr<dusk::DataBuffer> v(bufferOf(kMatrixVertex)), f(bufferOf(kMatrixFragment));
    ShaderProgram program;
    ASSERT_TRUE(program.loadFromData(v.get(), f.get())) << program.getLog();
    Matrix4 m;
    // Clears all elements so that the result does not depend on what a new Matrix4 holds.
    for (int i = 0; i < 16; ++i) m.m[i] = 0.0f;
    const float row1[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int c = 0; c < 4; ++c) m[1][c] = row1[c];
    m[0][1] = m[2][1] = m[3][1] = 1.0f;  // a transposed upload would paint green

    program.bind();
    EXPECT_TRUE(program.setUniformMatrix("xform", m));
    expectVector(program.getUniformVector("xform"), 0, 1, 0, 0);  // column 0 = stored row 0
    // The vertex shader passes positions through unchanged, so a quad from -1 to 1 covers the
    // whole viewport and the centre pixel is sure to be painted.
    glViewport(0, 0, dusk::test::kWindowSize, dusk::test::kWindowSize);
    // Keeps depth values left by earlier drawing from rejecting the quad.
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    program.unbind();
    unsigned char pixel[4] = {};
    glReadPixels(dusk::test::kWindowSize / 2, dusk::test::kWindowSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // Colours are stored in 8 bits, so a tolerance of 1 absorbs rounding: 0.25 becomes 63.75 and
    // may read back as 63 or 64.
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(pixel[c], row1[c] * 255.0f, 1.0) << c;

    // The pointer form uploads the same storage order.
    float values[16];
    for (int i = 0; i < 16; ++i) values[i] = float(i);
    program.bind();
    EXPECT_TRUE(program.setUniformMatrix("xform", values));
    program.unbind();
    float stored[16] = {};
    dusk::glGetUniformfvARB(program.getProgramObject(), program.uniformLocation("xform"), stored);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(stored[i], float(i));
    // A null pointer must be refused with false; TearDown then confirms that no OpenGL error came
    // of it.
    EXPECT_FALSE(program.setUniformMatrix("xform", static_cast<const float*>(nullptr)));
}

// Runs under MESA_EXTENSION_OVERRIDE too (see the next test).
TEST(GlslSupport, MatchesTheDriver) {
    // These tests do not use the fixture, so they load the entry points themselves.
    dusk::loadExtensionEntryPoints();
    const char* overrideList = std::getenv("MESA_EXTENSION_OVERRIDE");
    // The leading minus asks Mesa to hide the extension. Without the variable hidden is false, and
    // the test then requires the driver to support GLSL.
    const bool hidden = overrideList && std::strstr(overrideList, "-GL_ARB_shader_objects");
    EXPECT_EQ(dusk::isGlslSupported(), !hidden);
    ShaderProgram program;  // destroyed with or without the extension
}

// The override has to be in place before the driver sets up its extension list, too late for this
// process. The test therefore starts its own executable again with the variable set and runs only
// the matching test there.
TEST(GlslSupport, FalseWhenTheDriverHidesShaderObjects) {
    if (std::getenv("MESA_EXTENSION_OVERRIDE")) GTEST_SKIP() << "already running with an override";
#ifdef _WIN32
    GTEST_SKIP() << "the child runs through a POSIX shell with its own environment";
#else
    char self[4096];
    // readlink does not terminate the string, so one byte is held back for the zero written below.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    // The single quotes keep a path with spaces together as one shell word.
    const std::string command = std::string("MESA_EXTENSION_OVERRIDE=-GL_ARB_shader_objects '") + self +
                                "' --gtest_filter=GlslSupport.MatchesTheDriver >/dev/null 2>&1";
    // A gtest program exits with 0 only when its tests pass, so the exit code carries the child's
    // verdict.
    EXPECT_EQ(dusk::test::runCommand(command), 0);
#endif
}

TEST(GlslSupport, VersionText) {
    // A pending error would make glslVersion fall back to its assumed text, as the second half of
    // this test shows.
    while (glGetError() != GL_NO_ERROR) {
    }
    const char* driver = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION_ARB));
    // Must be fatal, since comparing a string with a null pointer below is undefined.
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(dusk::glslVersion(), driver);
    // A query answered with an error gives the assumed version.
    glEnable(0xFFFF);
    EXPECT_EQ(dusk::glslVersion(), "1.051");
    // The version query itself takes the error it met, so none is left for the caller.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GlslSupport, LimitsAskTheirOwnEnums) {
    struct Case {
        int (*limit)();
        GLenum name;
    };
    // Pairs each function with the enum it must query, written as a number so that the expected
    // value comes from a separate query to the driver.
    const Case cases[] = {
        {dusk::maxVertexUniformComponents, 0x8B4A},   {dusk::maxVertexAttribs, 0x8869},
        {dusk::maxTextureImageUnits, 0x8872},         {dusk::maxVertexTextureImageUnits, 0x8B4C},
        {dusk::maxCombinedTextureImageUnits, 0x8B4D}, {dusk::maxVaryingFloats, 0x8B4B},
        {dusk::maxFragmentUniformComponents, 0x8B49}, {dusk::maxTextureCoords, 0x8871},
    };
    for (const Case& c : cases) {
        // Starting at -1 makes an enum the driver rejects fail the check below, as the variable
        // then stays unchanged.
        GLint expected = -1;
        glGetIntegerv(c.name, &expected);
        // A positive value is required because the limit functions return 0 on failure, which must
        // not pass as a match.
        EXPECT_GT(expected, 0) << std::hex << c.name;
        EXPECT_EQ(c.limit(), expected) << std::hex << c.name;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
