// The entry-point table and the extension queries against the real driver.
// The window-system binding is replaced where a test must count lookups or
// play a driver that lacks something; OpenGL itself is always the real one.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "glext/Extensions.h"
#include "glext/internal/WindowSystem.h"
#include "glext/tests/EntryPointProbe.h"
#include "support/TestPaths.h"

#ifdef _WIN32
#include <windows.h>
#else
// After gtest: Xlib defines macros (None, Bool) that gtest uses as names.
#include <GL/glx.h>
#endif

namespace {

using dusk::test::glPointers;
using dusk::test::wglPointers;

// Whether name is one of the blank-separated tokens of list.
bool isToken(const std::string& name, const char* list) {
    std::istringstream in(list ? list : "");
    std::string token;
    while (in >> token) {
        if (token == name) return true;
    }
    return false;
}

#ifdef _WIN32
// The driver's own WGL string, asked for straight from the driver.
const char* realWglExtensions() {
    using Query = const char*(WINAPI*)(HDC);
    auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(::wglGetProcAddress("wglGetExtensionsStringARB")));
    return query ? query(::wglGetCurrentDC()) : nullptr;
}
#else
const char* realGlxExtensions() {
    Display* display = glXGetCurrentDisplay();
    int screen = DefaultScreen(display);
    glXQueryContext(display, glXGetCurrentContext(), GLX_SCREEN, &screen);
    return glXQueryExtensionsString(display, screen);
}
#endif

// A window-system binding that records every lookup. It forwards to the GLX
// binding, except for names it is told to leave unanswered and for the
// window-system string, which it can answer with a text of its own.
struct FakeWindowSystem {
    enum class StringQuery { Real, Fake, Absent };

    static std::vector<std::string> lookups;
    static std::set<std::string> missing;
    static StringQuery stringQuery;
    static const char* fakeString;  // may be null: the query then answers null
    static char dcObject;           // what the fake device context points at
    static const dusk::HDC dc;
    static std::vector<dusk::HDC> stringAskedFor;
    static char markers[12];  // stand-in addresses for window-system functions

    static void reset() {
        lookups.clear();
        missing.clear();
        stringQuery = StringQuery::Real;
        fakeString = nullptr;
        stringAskedFor.clear();
    }

    static const char* fakeExtensionsString(dusk::HDC hdc) {
        stringAskedFor.push_back(hdc);
        return fakeString;
    }

    static void* getProcAddress(const char* name) {
        lookups.push_back(name);
        if (missing.count(name)) return nullptr;
        if (std::strcmp(name, "wglGetExtensionsStringARB") == 0) {
            if (stringQuery == StringQuery::Absent) return nullptr;
            if (stringQuery == StringQuery::Fake) return reinterpret_cast<void*>(&fakeExtensionsString);
        } else if (std::strncmp(name, "wgl", 3) == 0) {
            // Hand out a distinct address per name (GLX has none of these; on
            // Windows the real ones are not to be called here).
            const auto all = wglPointers();
            for (size_t i = 0; i < all.size(); ++i) {
                if (all[i].first == name) return &markers[i];
            }
            return nullptr;
        }
        return dusk::winsys::defaultBinding().getProcAddress(name);
    }

    static dusk::HDC currentDC() {
        return stringQuery == StringQuery::Fake ? dc : dusk::winsys::defaultBinding().currentDC();
    }
};

std::vector<std::string> FakeWindowSystem::lookups;
std::set<std::string> FakeWindowSystem::missing;
FakeWindowSystem::StringQuery FakeWindowSystem::stringQuery = FakeWindowSystem::StringQuery::Real;
const char* FakeWindowSystem::fakeString = nullptr;
char FakeWindowSystem::dcObject;
const dusk::HDC FakeWindowSystem::dc = reinterpret_cast<dusk::HDC>(&FakeWindowSystem::dcObject);
std::vector<dusk::HDC> FakeWindowSystem::stringAskedFor;
char FakeWindowSystem::markers[12];

// Each test starts from an unloaded table with the recording binding in place,
// and leaves the real table loaded behind it.
class EntryPointTable : public ::testing::Test {
protected:
    void SetUp() override {
        FakeWindowSystem::reset();
        dusk::unloadExtensionEntryPoints();
        dusk::winsys::install({&FakeWindowSystem::getProcAddress, &FakeWindowSystem::currentDC});
    }
    void TearDown() override {
        dusk::winsys::install(dusk::winsys::defaultBinding());
        dusk::unloadExtensionEntryPoints();
        dusk::loadExtensionEntryPoints();
    }
};

struct Group {
    const char* first;
    const char* last;
    int count;
};

// The groups of the table: first and last entry point and how many.
const Group kGroups[] = {
    {"glActiveTextureARB", "glMultiTexCoord4fvARB", 10},
    {"glFogCoordfEXT", "glFogCoordfEXT", 1},
    {"glSecondaryColor3fEXT", "glSecondaryColorPointerEXT", 3},
    {"glCombinerParameterfvNV", "glFinalCombinerInputNV", 7},
    {"glBindBufferARB", "glGetBufferPointervARB", 11},
    {"glGenOcclusionQueriesNV", "glGetOcclusionQueryivNV", 4},
    {"glGenProgramsARB", "glGetProgramEnvParameterfvARB", 19},
    {"glTexImage3DEXT", "glTexImage3DEXT", 1},
    {"glCompressedTexImage3DARB", "glGetCompressedTexImageARB", 7},
    {"glPointParameterfARB", "glPointParameterfvARB", 2},
    {"glGenQueriesARB", "glGetQueryObjectuivARB", 8},
    {"glDeleteObjectARB", "glGetShaderSourceARB", 39},
    {"glBindAttribLocationARB", "glGetVertexAttribfvARB", 4},
    {"glActiveStencilFaceEXT", "glActiveStencilFaceEXT", 1},
    {"glDepthBoundsEXT", "glDepthBoundsEXT", 1},
    {"glIsRenderbufferEXT", "glGenerateMipmapEXT", 17},
    {"glClampColorARB", "glClampColorARB", 1},
    {"glStencilFuncSeparate", "glStencilMaskSeparate", 3},
    {"glBlendEquation", "glBlendColor", 4},
    {"glDrawBuffers", "glDrawBuffersATI", 2},
    {"glTexParameterIivEXT", "glClearColorIuiEXT", 6},
    {"glDrawArraysInstancedEXT", "glDrawElementsInstancedEXT", 2},
    {"glTexBufferEXT", "glTexBufferEXT", 1},
    {"glBindFragDataLocationEXT", "glGetVertexAttribIuivEXT", 33},
    {"glProgramParameteriEXT", "glFramebufferTextureFaceEXT", 4},
};

// How many lookups a load makes with the real window-system string: the
// OpenGL names and the string query, and on Windows the eleven names of the
// four groups the WGL string names.
#ifdef _WIN32
constexpr size_t kLookupsWithTheRealString = 191u + 12u;
#else
constexpr size_t kLookupsWithTheRealString = 192u;
#endif

const std::vector<std::string> kWglNames = {
    "wglGetExtensionsStringARB", "wglCreatePbufferARB",    "wglGetPbufferDCARB",      "wglReleasePbufferDCARB",
    "wglDestroyPbufferARB",      "wglQueryPbufferARB",     "wglChoosePixelFormatARB", "wglBindTexImageARB",
    "wglReleaseTexImageARB",     "wglSetPbufferAttribARB", "wglSwapIntervalEXT",      "wglGetSwapIntervalEXT",
};

TEST_F(EntryPointTable, AsksForEveryOpenGlNameInTableOrderThenTheWindowSystemString) {
    dusk::loadExtensionEntryPoints();
    EXPECT_TRUE(dusk::entryPointsLoaded);

    const auto table = glPointers();
    ASSERT_EQ(table.size(), 191u);
    int offset = 0;
    for (const Group& g : kGroups) {
        SCOPED_TRACE(g.first);
        ASSERT_LE(offset + g.count, 191);
        EXPECT_EQ(table[offset].first, g.first);
        EXPECT_EQ(table[offset + g.count - 1].first, g.last);
        offset += g.count;
    }
    EXPECT_EQ(offset, 191);

    const auto& asked = FakeWindowSystem::lookups;
    const auto wgl = wglPointers();
    ASSERT_EQ(wgl.size(), 12u);
    for (size_t i = 0; i < wgl.size(); ++i) EXPECT_EQ(wgl[i].first, kWglNames[i]);
#ifdef _WIN32
    // The driver's WGL string (on Mesa under Wine: WGL_ARB_pbuffer,
    // WGL_ARB_pixel_format, WGL_ARB_render_texture, WGL_EXT_swap_control)
    // names every group: the string query, then all eleven others.
    ASSERT_EQ(asked.size(), 191u + 12u);
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(asked[i], table[i].first) << i;
    EXPECT_EQ(std::vector<std::string>(asked.begin() + 191, asked.end()), kWglNames);
    EXPECT_EQ(dusk::test::countNonNull(wgl), 12);

    // Every lookup landed in its pointer: wglGetProcAddress's answer, or
    // opengl32's export for an OpenGL 1.1 name; null for a name the driver
    // lacks.
    const auto real = dusk::winsys::defaultBinding().getProcAddress;
    for (const auto& entry : table) EXPECT_EQ(entry.second, real(entry.first.c_str())) << entry.first;
    EXPECT_GT(dusk::test::countNonNull(table), 150);
    std::printf("%d of the table's %zu entry points resolve here\n",
                dusk::test::countNonNull(table) + dusk::test::countNonNull(wgl), table.size() + wgl.size());
#else
    // The GLX string names no WGL extension: the string query is the last lookup.
    ASSERT_EQ(asked.size(), 192u);
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(asked[i], table[i].first) << i;
    EXPECT_EQ(asked[191], "wglGetExtensionsStringARB");

    // Every lookup landed in its pointer (Mesa answers every OpenGL name).
    EXPECT_EQ(dusk::test::countNonNull(table), 191);
    EXPECT_EQ(dusk::test::countNonNull(wgl), 1);
#endif
    EXPECT_NE(dusk::wglGetExtensionsStringARB, nullptr);
}

TEST_F(EntryPointTable, FetchesEachWindowSystemGroupItsStringNames) {
    FakeWindowSystem::stringQuery = FakeWindowSystem::StringQuery::Fake;
    FakeWindowSystem::fakeString =
        "WGL_ARB_extensions_string WGL_ARB_pbuffer WGL_ARB_pixel_format WGL_ARB_render_texture "
        "WGL_EXT_swap_control";
    dusk::loadExtensionEntryPoints();

    const auto& asked = FakeWindowSystem::lookups;
    ASSERT_EQ(asked.size(), 191u + 12u);
    EXPECT_EQ(std::vector<std::string>(asked.begin() + 191, asked.end()), kWglNames);
    // The string was asked for the current device context.
    ASSERT_EQ(FakeWindowSystem::stringAskedFor.size(), 1u);
    EXPECT_EQ(FakeWindowSystem::stringAskedFor[0], FakeWindowSystem::dc);

    const auto wgl = wglPointers();
    EXPECT_EQ(wgl[0].second, reinterpret_cast<void*>(&FakeWindowSystem::fakeExtensionsString));
    for (size_t i = 1; i < wgl.size(); ++i) {
        EXPECT_EQ(wgl[i].second, &FakeWindowSystem::markers[i]) << wgl[i].first;
    }
}

TEST_F(EntryPointTable, WindowSystemGroupsUsePlainSubstringsUnlikeHasExtension) {
    FakeWindowSystem::stringQuery = FakeWindowSystem::StringQuery::Fake;
    FakeWindowSystem::fakeString = "WGL_ARB_pbuffer_fake WGL_EXT_swap_control_tear WGL_ARB_pixel_format";
    dusk::loadExtensionEntryPoints();

    EXPECT_NE(dusk::wglCreatePbufferARB, nullptr);
    EXPECT_NE(dusk::wglQueryPbufferARB, nullptr);
    EXPECT_NE(dusk::wglChoosePixelFormatARB, nullptr);
    EXPECT_EQ(dusk::wglBindTexImageARB, nullptr);
    EXPECT_EQ(dusk::wglSetPbufferAttribARB, nullptr);
    EXPECT_NE(dusk::wglSwapIntervalEXT, nullptr);
    EXPECT_NE(dusk::wglGetSwapIntervalEXT, nullptr);
    EXPECT_EQ(FakeWindowSystem::lookups.size(), 191u + 1u + 5u + 1u + 2u);

    // Not whole names of the window-system string; some OpenGL strings (on
    // Windows, Wine's and several drivers') name WGL_EXT_swap_control too.
    const char* gl = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    EXPECT_EQ(dusk::hasExtension("WGL_ARB_pbuffer"), isToken("WGL_ARB_pbuffer", gl));
    EXPECT_EQ(dusk::hasExtension("WGL_EXT_swap_control"), isToken("WGL_EXT_swap_control", gl));
    EXPECT_TRUE(dusk::hasExtension("WGL_EXT_swap_control_tear"));
    EXPECT_TRUE(dusk::hasExtension("WGL_ARB_pixel_format"));
    // Only the end of a name is tested: a tail of a window-system name is found.
    EXPECT_TRUE(dusk::hasExtension("GL_ARB_pixel_format"));
    EXPECT_STREQ(dusk::wglExtensionsString(), FakeWindowSystem::fakeString);
}

TEST_F(EntryPointTable, SecondLoadAsksForNothing) {
    dusk::loadExtensionEntryPoints();
    const auto loaded = glPointers();
    FakeWindowSystem::lookups.clear();
    dusk::loadExtensionEntryPoints();
    dusk::hasExtension("GL_ARB_multitexture");
    dusk::glExtensionsString();
    dusk::wglExtensionsString();
    EXPECT_TRUE(FakeWindowSystem::lookups.empty());
    EXPECT_EQ(glPointers(), loaded);
}

TEST_F(EntryPointTable, DriverWithoutShaderObjectsLeavesGroups12And13Null) {
    const auto table = glPointers();
    // ARB_shader_objects (39 names) then ARB_vertex_shader (4 names).
    const size_t first = 73, end = 73 + 39 + 4;
    ASSERT_EQ(table[first].first, "glDeleteObjectARB");
    ASSERT_EQ(table[end - 1].first, "glGetVertexAttribfvARB");
    for (size_t i = first; i < end; ++i) FakeWindowSystem::missing.insert(table[i].first);

    dusk::loadExtensionEntryPoints();
    EXPECT_TRUE(dusk::entryPointsLoaded);
    // The missing names were still asked for (and, on Windows, the
    // window-system groups the real WGL string names).
    EXPECT_EQ(FakeWindowSystem::lookups.size(), kLookupsWithTheRealString);
    const auto loaded = glPointers();
    const auto real = dusk::winsys::defaultBinding().getProcAddress;
    for (size_t i = 0; i < loaded.size(); ++i) {
        const bool shaderGroup = i >= first && i < end;
        // Under WGL a name the driver lacks is null as well.
        const bool driverLacks = real(loaded[i].first.c_str()) == nullptr;
        EXPECT_EQ(loaded[i].second == nullptr, shaderGroup || driverLacks) << loaded[i].first;
    }
    EXPECT_EQ(dusk::glCreateShaderObjectARB, nullptr);
    EXPECT_EQ(dusk::glBindAttribLocationARB, nullptr);
    EXPECT_NE(dusk::glActiveTextureARB, nullptr);
    EXPECT_NE(dusk::glBindFragDataLocationEXT, nullptr);
}

TEST_F(EntryPointTable, WithoutWindowSystemStringOnlyTheOpenGlStringCounts) {
    FakeWindowSystem::stringQuery = FakeWindowSystem::StringQuery::Absent;
    dusk::loadExtensionEntryPoints();
    EXPECT_TRUE(dusk::entryPointsLoaded);
    EXPECT_EQ(FakeWindowSystem::lookups.size(), 192u);
    EXPECT_EQ(dusk::test::countNonNull(wglPointers()), 0);
    EXPECT_FALSE(dusk::loadWglEntryPoints());

    EXPECT_STREQ(dusk::wglExtensionsString(), "");
    EXPECT_TRUE(dusk::hasExtension("GL_ARB_multitexture"));
    EXPECT_FALSE(dusk::hasExtension("GLX_ARB_get_proc_address"));
}

TEST_F(EntryPointTable, NullWindowSystemStringFetchesNoWindowSystemGroup) {
    FakeWindowSystem::stringQuery = FakeWindowSystem::StringQuery::Fake;
    FakeWindowSystem::fakeString = nullptr;
    dusk::loadExtensionEntryPoints();
    EXPECT_EQ(FakeWindowSystem::lookups.size(), 192u);
    const auto wgl = wglPointers();
    EXPECT_NE(wgl[0].second, nullptr);
    EXPECT_EQ(dusk::test::countNonNull(wgl), 1);
    EXPECT_FALSE(dusk::loadWglEntryPoints());

    EXPECT_STREQ(dusk::wglExtensionsString(), "");
    EXPECT_TRUE(dusk::hasExtension("GL_ARB_multitexture"));
    EXPECT_FALSE(dusk::hasExtension("WGL_ARB_pbuffer"));
}

TEST(ExtensionInList, MatchesNamesEndingAtWhiteSpaceOrTheEnd) {
    struct Case {
        const char* name;
        const char* list;
        bool found;
    };
    const Case cases[] = {
        {"GL_ARB_texture", "GL_ARB_texture_cube_map GL_ARB_texture_env_add", false},
        {"GL_ARB_texture_env_add", "GL_ARB_texture_cube_map GL_ARB_texture_env_add", true},
        {"GL_ARB_texture_cube_map", "GL_ARB_texture_cube_map GL_ARB_texture_env_add", true},
        {"multitexture", "GL_ARB_multitexture ", true},
        {"ARB_multitexture", "GL_ARB_multitexture GL_EXT_fog_coord", true},
        {"GL_ARB_pbuffer", "WGL_ARB_pbuffer WGL_ARB_pixel_format", true},
        {"GL_EXT_fog", "GL_EXT_fog_coord", false},
        {"GL_A", "GL_A_B GL_A\tGL_C", true},
        {"GL_A", "GL_AB\nGL_A\n", true},
        {"GL_A", "GL_A\v", true},
        {"GL_A", "GL_A\f", true},
        {"GL_A", "GL_A\r\n", true},
        {"GL_A", "GL_A,GL_B", false},
        {"GL_A", "", false},
        {"", "GL_A GL_B", false},
        {"", "", false},
        {nullptr, "GL_A", false},
        {"GL_A", nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dusk::extensionInList(c.name, c.list), c.found)
            << '"' << (c.name ? c.name : "(null)") << "\" in \"" << (c.list ? c.list : "(null)") << '"';
    }
}

TEST(HasExtension, AnswersFromTheDriversOpenGlString) {
    const char* gl = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    ASSERT_NE(gl, nullptr);
    EXPECT_STREQ(dusk::glExtensionsString(), gl);
    for (const char* name : {"GL_ARB_multitexture", "GL_ARB_shader_objects", "GL_EXT_framebuffer_object",
                             "GL_EXT_texture_compression_s3tc", "GL_ARB_vertex_buffer_object"}) {
        EXPECT_EQ(dusk::hasExtension(name), isToken(name, gl)) << name;
        EXPECT_TRUE(dusk::hasExtension(name)) << name;
    }
    EXPECT_TRUE(dusk::hasExtension("ARB_shader_objects"));
    EXPECT_FALSE(dusk::hasExtension("GL_ARB_shader"));
    EXPECT_FALSE(dusk::hasExtension("GL_DUSK_no_such_extension"));
    EXPECT_FALSE(dusk::hasExtension(""));
}

#ifdef _WIN32
TEST(HasExtension, AnswersFromTheWglStringOfTheCurrentDC) {
    const char* wgl = realWglExtensions();
    ASSERT_NE(wgl, nullptr);
    EXPECT_STREQ(dusk::wglExtensionsString(), wgl);
    EXPECT_TRUE(dusk::hasExtension("WGL_ARB_extensions_string"));
    for (const char* name : {"WGL_ARB_pbuffer", "WGL_ARB_pixel_format", "WGL_ARB_render_texture",
                             "WGL_EXT_swap_control", "WGL_ARB_create_context", "WGL_ARB_pbuf"}) {
        EXPECT_EQ(dusk::hasExtension(name), isToken(name, wgl)) << name;
    }
    EXPECT_FALSE(dusk::hasExtension("GLX_ARB_get_proc_address"));
    // The window-system groups were fetched by plain substring: each one the
    // string names has its pointers.
    EXPECT_EQ(dusk::wglCreatePbufferARB != nullptr, std::strstr(wgl, "WGL_ARB_pbuffer") != nullptr);
    EXPECT_EQ(dusk::wglChoosePixelFormatARB != nullptr, std::strstr(wgl, "WGL_ARB_pixel_format") != nullptr);
    EXPECT_EQ(dusk::wglBindTexImageARB != nullptr, std::strstr(wgl, "WGL_ARB_render_texture") != nullptr);
    EXPECT_EQ(dusk::wglSwapIntervalEXT != nullptr, std::strstr(wgl, "WGL_EXT_swap_control") != nullptr);
}

// The binding itself: the values some drivers give for "none" are null, an
// OpenGL 1.1 name comes from opengl32's exports, and nothing is answered
// without a current context.
TEST(WglBinding, OpenGl11NamesComeFromOpengl32AndNoneIsNull) {
    const auto lookup = dusk::winsys::defaultBinding().getProcAddress;
    HMODULE opengl32 = ::GetModuleHandleW(L"opengl32.dll");
    ASSERT_NE(opengl32, nullptr);
    for (const char* name : {"glBindTexture", "glGetTexImage", "glReadPixels", "glGetString"}) {
        EXPECT_EQ(::wglGetProcAddress(name), nullptr) << name << ": wglGetProcAddress answers it here";
        EXPECT_EQ(lookup(name), reinterpret_cast<void*>(::GetProcAddress(opengl32, name))) << name;
        EXPECT_NE(lookup(name), nullptr) << name;
    }
    EXPECT_NE(lookup("glActiveTextureARB"), nullptr);
    EXPECT_EQ(lookup("glDuskNoSuchFunction"), nullptr);
    EXPECT_EQ(lookup(nullptr), nullptr);
    EXPECT_EQ(dusk::winsys::defaultBinding().currentDC(), reinterpret_cast<dusk::HDC>(::wglGetCurrentDC()));

    HDC dc = ::wglGetCurrentDC();
    HGLRC context = ::wglGetCurrentContext();
    ASSERT_TRUE(::wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(lookup("glActiveTextureARB"), nullptr);
    EXPECT_EQ(lookup("glBindTexture"), nullptr);
    EXPECT_EQ(dusk::winsys::defaultBinding().currentDC(), nullptr);
    ASSERT_TRUE(::wglMakeCurrent(dc, context));
}
#else
TEST(HasExtension, AnswersFromTheGlxStringOfTheCurrentScreen) {
    const char* glx = realGlxExtensions();
    ASSERT_NE(glx, nullptr);
    EXPECT_STREQ(dusk::wglExtensionsString(), glx);
    EXPECT_TRUE(dusk::hasExtension("GLX_ARB_get_proc_address"));
    // Whatever this server says about swap control is what the query says.
    for (const char* name : {"GLX_EXT_swap_control", "GLX_MESA_swap_control", "GLX_SGI_swap_control",
                             "GLX_SGIX_pbuffer", "GLX_ARB_create_context"}) {
        EXPECT_EQ(dusk::hasExtension(name), isToken(name, glx)) << name;
    }
}
#endif

#ifdef GTEST_FLAG_SET
#define DUSK_THREADSAFE_DEATH_TESTS() GTEST_FLAG_SET(death_test_style, "threadsafe")
#else
#define DUSK_THREADSAFE_DEATH_TESTS() (::testing::FLAGS_gtest_death_test_style = "threadsafe")
#endif

// The death tests run in a fresh copy of this binary (with its own context):
// the driver runs threads, which a plain fork would not carry over.
// On Windows the child is a fresh run of this binary, whose freeglut may
// warn about the display before the line.
#ifdef _WIN32
#define DUSK_LINE_START ""
#else
#define DUSK_LINE_START "^"
#endif

TEST(RequireExtensionsDeathTest, ReportsTheFirstMissingNameOnStandardErrorAndExitsWith1) {
    DUSK_THREADSAFE_DEATH_TESTS();
    EXPECT_EXIT(dusk::requireExtensions("GL_ARB_multitexture, GL_ARB_shader_objects;GL_DUSK_missing"),
                ::testing::ExitedWithCode(1), DUSK_LINE_START "Error - extension GL_DUSK_missing not supported\\.\n");
    EXPECT_EXIT(dusk::requireExtensions("\tGL_DUSK_first GL_DUSK_second"), ::testing::ExitedWithCode(1),
                DUSK_LINE_START "Error - extension GL_DUSK_first not supported\\.\n");
}

// A name of the window-system string that every driver of the platform offers.
#ifdef _WIN32
#define DUSK_WINDOW_SYSTEM_EXTENSION "WGL_ARB_extensions_string"
#else
#define DUSK_WINDOW_SYSTEM_EXTENSION "GLX_ARB_get_proc_address"
#endif

TEST(RequireExtensions, ReturnsWhenEveryNameIsPresent) {
    const char* lists[] = {
        "",
        " ,;\t",
        "GL_ARB_multitexture",
        "GL_ARB_multitexture, GL_ARB_shader_objects;" DUSK_WINDOW_SYSTEM_EXTENSION "\tGL_ARB_vertex_shader",
        ";;GL_ARB_fragment_shader,,",
    };
    for (const char* list : lists) {
        std::string before = list;
        dusk::requireExtensions(list);
        EXPECT_EQ(before, list);
    }
}

// Each ChildProcess test is run only by the test just before it, in a child
// process of its own (they end the process or need another environment).
// Runs one test of this binary in a child process with an environment of its
// own; gives the child's exit status and what it printed. redirect says where
// the child's standard error goes ("2>&1" or "2>/dev/null").
#ifdef _WIN32
// Children with an environment of their own are started through a POSIX
// shell, and Mesa under Wine reads its environment from the Unix side.
#define DUSK_SKIP_CHILD_ON_WINDOWS() GTEST_SKIP() << "the child runs through a POSIX shell with its own environment"
#else
#define DUSK_SKIP_CHILD_ON_WINDOWS() \
    do {                             \
    } while (0)
#endif

int runSelf(const std::string& environment, const std::string& filter, std::string& output,
            const std::string& redirect = "2>&1") {
#ifdef _WIN32
    (void)environment;
    (void)filter;
    (void)output;
    (void)redirect;
    return -1;
#else
    char self[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    return dusk::test::runCommand(environment + " DUSK_GLEXT_CHILD=1 '" + std::string(self, n) +
                                      "' --gtest_also_run_disabled_tests --gtest_filter=" + filter + " " + redirect,
                                  &output);
#endif
}

bool inChild() { return std::getenv("DUSK_GLEXT_CHILD") != nullptr; }

const char* glString() { return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)); }

TEST(RequireExtensions, MessageGoesToStandardErrorOnly) {
    DUSK_SKIP_CHILD_ON_WINDOWS();
    std::string output;
    EXPECT_EQ(runSelf("", "ChildProcess.DISABLED_RequiresAMissingExtension", output, "2>/dev/null"), 1);
    EXPECT_EQ(output.find("Error - extension"), std::string::npos) << output;
    EXPECT_EQ(output.find("[       OK ]"), std::string::npos) << output;
}

TEST(ChildProcess, DISABLED_RequiresAMissingExtension) {
    if (!inChild()) GTEST_SKIP() << "runs as a child of RequireExtensions";
    dusk::requireExtensions("GL_ARB_multitexture GL_DUSK_missing");
    ADD_FAILURE() << "requireExtensions returned";
}

// MESA_EXTENSION_OVERRIDE=-NAME removes NAME from the OpenGL string. For an
// extension that Mesa always offers (GL_ARB_shader_objects, GL_ARB_multitexture,
// ...) it warns that the extension "cannot be disabled" and then drops every
// always-offered extension from the string, GL_ARB_multitexture,
// GL_ARB_vertex_buffer_object, GL_EXT_framebuffer_object and
// GL_SGIS_generate_mipmap among them; the children compare with the string.
TEST(DriverWithoutGlsl, ShaderObjectsDisappearFromTheQueries) {
    DUSK_SKIP_CHILD_ON_WINDOWS();
    std::string output;
    int status =
        runSelf("MESA_EXTENSION_OVERRIDE=-GL_ARB_shader_objects", "ChildProcess.DISABLED_WithoutShaderObjects", output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(ChildProcess, DISABLED_WithoutShaderObjects) {
    if (!inChild()) GTEST_SKIP() << "runs as a child of DriverWithoutGlsl";
    EXPECT_FALSE(isToken("GL_ARB_shader_objects", glString()));
    EXPECT_FALSE(dusk::hasExtension("GL_ARB_shader_objects"));
    ASSERT_TRUE(isToken("GL_ARB_vertex_shader", glString()));
    EXPECT_TRUE(dusk::hasExtension("GL_ARB_vertex_shader"));
    // Mesa still hands out an address for the name: the pointer is no sign of
    // support, the extension string is.
    EXPECT_NE(dusk::glCreateShaderObjectARB, nullptr);
}

std::string capturedReport() {
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    dusk::printDriverInfo();
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

std::string identityLines() {
    return std::string("Graphics card and driver information:\n") +
           "Vendor:   " + reinterpret_cast<const char*>(glGetString(GL_VENDOR)) + "\n" +
           "Renderer: " + reinterpret_cast<const char*>(glGetString(GL_RENDERER)) + "\n" +
           "Version:  " + reinterpret_cast<const char*>(glGetString(GL_VERSION)) + "\n";
}

TEST(DriverReport, ListsIdentityThenThePresentExtensionsInOrder) {
    GLint units = -1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    ASSERT_GT(units, 0);
    // llvmpipe: multitexture, VBO, SGIS_generate_mipmap and ARB_vertex_program;
    // no NV extensions.
    for (const char* name :
         {"GL_ARB_multitexture", "GL_ARB_vertex_buffer_object", "GL_SGIS_generate_mipmap", "GL_ARB_vertex_program"}) {
        ASSERT_TRUE(isToken(name, glString())) << name;
    }
    ASSERT_FALSE(isToken("GL_NV_register_combiners", glString()));
    ASSERT_FALSE(isToken("GL_NV_occlusion_query", glString()));

    EXPECT_EQ(capturedReport(), identityLines() + "ARB_multitexture supported.\nMax texture units " +
                                    std::to_string(units) + ".\n" +
                                    "VBO supported.\n"
                                    "GL_SGIS_generate_mipmap extension supported.\n"
                                    "GL_ARB_vertex_program extension supported.\n");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(DriverReport, WithNoneOfItsExtensionsIsJustTheIdentity) {
    DUSK_SKIP_CHILD_ON_WINDOWS();
    std::string output;
    int status = runSelf("MESA_EXTENSION_OVERRIDE='-GL_ARB_multitexture -GL_ARB_vertex_program'",
                         "ChildProcess.DISABLED_ReportWithoutExtensions", output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(ChildProcess, DISABLED_ReportWithoutExtensions) {
    if (!inChild()) GTEST_SKIP() << "runs as a child of DriverReport";
    for (const char* name : {"GL_ARB_multitexture", "GL_NV_register_combiners", "GL_ARB_vertex_buffer_object",
                             "GL_NV_occlusion_query", "GL_SGIS_generate_mipmap", "GL_ARB_vertex_program"}) {
        ASSERT_FALSE(isToken(name, glString())) << name << " is still offered";
    }
    EXPECT_EQ(capturedReport(), identityLines());
}

}  // namespace
