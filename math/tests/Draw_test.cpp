// The drawing helpers as the driver receives them: the vertices, texture
// coordinates and normals of every face are captured in feedback mode, with a
// small vertex shader that passes the attribute under test on as the texture
// coordinate the feedback buffer reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "glext/EntryPoints.h"
#include "glext/Extensions.h"
#include "glsl/ShaderProgram.h"
#include "math/Draw.h"
#include "resources/DataBuffer.h"
#include "support/GlTest.h"

#ifdef _WIN32
// <windows.h>, under the OpenGL headers, defines these as nothing.
#undef near
#undef far
#endif

using dusk::Vector2;
using dusk::Vector3;

namespace dusk {
// The overload sits in namespace dusk so that argument-dependent lookup finds it from the test
// messages. Without it a Vector3 would still stream, but through its conversion to const float*,
// printing an address instead of the components.
std::ostream& operator<<(std::ostream& os, const Vector3& v) {
    return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
}  // namespace dusk

namespace {

// Scale from object space to clip space while recording: the geometry drawn
// here stays within +-1 / kScale.
constexpr float kScale = 0.05f;
// In object units. A window error of one pixel becomes 20 / 128 = 0.156 units after record undoes
// the 256-pixel viewport and kScale, so this limit allows about 0.006 of a pixel.
constexpr float kTolerance = 1e-3f;

// Which vertex attribute the recorder reports.
enum Attribute { texCoord0 = 0, normal = 1, texCoord1 = 2, texCoord2 = 3 };

// The branches on which must match the values of Attribute. gl_Normal is passed on without the
// normal matrix, so the tests compare normals in object space, unaffected by the oblique view or
// by kScale.
const char* const kRecorderSource =
    "uniform int which;\n"
    "void main() {\n"
    "    gl_Position = ftransform();\n"
    "    if (which == 0) gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    else if (which == 1) gl_TexCoord[0] = vec4(gl_Normal, 0.0);\n"
    "    else if (which == 2) gl_TexCoord[0] = gl_MultiTexCoord1;\n"
    "    else gl_TexCoord[0] = gl_MultiTexCoord2;\n"
    "    gl_FrontColor = vec4(1.0);\n"
    "}\n";

// One vertex decoded from the feedback buffer by record.
struct Vertex {
    Vector3 pos;  // object space (valid with the plain recording transform)
    // s, t, r, q as reported. For a normal the first three are x, y, z and q is 0; for a
    // glTexCoord2f call r is 0 and q is 1.
    float attr[4];
};
using Quad = std::vector<Vertex>;

// Compares component by component with a strict limit. A NaN makes the comparison false, so a
// vertex that came out as NaN matches nothing.
bool near(const Vector3& a, const Vector3& b) {
    return std::fabs(a.x - b.x) < kTolerance && std::fabs(a.y - b.y) < kTolerance && std::fabs(a.z - b.z) < kTolerance;
}

// Compares s, t, r only; q is ignored.
bool near(const float* attr, const Vector3& b) { return near(Vector3(attr[0], attr[1], attr[2]), b); }

// Vector.h declares + and cross for Vector3 but no difference and no dot product, so the winding
// checks bring their own.
Vector3 sub(const Vector3& a, const Vector3& b) { return Vector3(a.x - b.x, a.y - b.y, a.z - b.z); }
float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Shares one recording shader between the tests and gives each test the same view and GL state.
// record depends on that view: it inverts exactly the viewport, projection and scaled rotation
// that SetUp installs, so a change to one needs a change to the other.
class DrawTest : public testing::Test {
protected:
    // The entry points are loaded before the shader is built and before a test draws:
    // drawTangentQuad leaves out its tangent frame while glMultiTexCoord3fARB is null.
    static void SetUpTestSuite() {
        dusk::loadExtensionEntryPoints();
        size_t n = std::strlen(kRecorderSource);
        // The copy has no terminating zero; the length goes to the DataBuffer separately.
        char* block = static_cast<char*>(std::malloc(n));
        std::memcpy(block, kRecorderSource, n);
        dusk::DataBuffer source(block, static_cast<int>(n));
        recorder = new dusk::ShaderProgram;
        // The outcome is kept instead of asserted here, so that SetUp can fail each test with the
        // shader's log.
        recorderOk = recorder->loadFromData(&source, nullptr);
    }
    static void TearDownTestSuite() {
        delete recorder;
        recorder = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so no test records through
        // an unusable shader.
        ASSERT_TRUE(recorderOk) << recorder->getLog();
        // Drains errors left from earlier work; otherwise the check in TearDown would blame them
        // on this test.
        while (glGetError() != GL_NO_ERROR) {
        }
        // record maps window coordinates back with the constant 128, half the window's width and
        // height, so kWindowSize has to be 256 for the positions to come out right.
        glViewport(0, 0, dusk::test::kWindowSize, dusk::test::kWindowSize);
        glMatrixMode(GL_PROJECTION);
        // With an identity projection and w = 1, normalized device coordinates equal eye
        // coordinates, which lets record skip an inverse projection.
        glLoadIdentity();
        // An oblique view: no box face is seen edge-on.
        glMatrixMode(GL_MODELVIEW);
        // Only a uniform scale and rotations may go in here. A translation or an uneven scale
        // would break the transpose that record uses as the inverse.
        glLoadIdentity();
        glScalef(kScale, kScale, kScale);
        glRotatef(30.0f, 1.0f, 0.0f, 0.0f);
        glRotatef(-40.0f, 0.0f, 1.0f, 0.0f);
        // These are the settings the helpers read or change; culling starts disabled, so a helper
        // that leaves it alone shows both sides of its faces.
        glFrontFace(GL_CCW);
        glDisable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_CUBE_MAP);
    }
    void TearDown() override {
        // The matrix mode is still GL_MODELVIEW from SetUp, so this clears the oblique view.
        glLoadIdentity();
        glFrontFace(GL_CCW);
        glDisable(GL_CULL_FACE);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_CUBE_MAP);
        // Catches an error raised anywhere in the test, such as a helper's call that is illegal
        // between glBegin and glEnd.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // The quads that draw emits, in order, as the driver saw them: object-space
    // positions and the chosen attribute. The driver reports a quad a, b, c, d
    // as the triangles (a, b, d) and (b, c, d).
    static std::vector<Quad> record(const std::function<void()>& draw, Attribute which) {
        // The modelview is kScale times a rotation: its transpose over kScale^2
        // takes eye space back to object space.
        GLfloat m[16];
        // Column-major: m[0], m[1], m[2] are the image of the object's x axis. Read before
        // drawing, so draw must not alter the modelview.
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        // A triangle takes 2 + 3 * 11 = 35 floats, so the 12 triangles of a full box take 420 of
        // the 65536. If the buffer did overflow, glRenderMode would return a negative count, the
        // loop below would not run and the result would be empty.
        std::vector<GLfloat> buffer(1 << 16);
        recorder->bind();
        // Set after bind, because a uniform is written to the program in use.
        recorder->setUniformInt("which", which);
        // The buffer has to be given before feedback mode is entered; OpenGL refuses to enter the
        // mode without one.
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
        glRenderMode(GL_FEEDBACK);
        draw();
        // Leaving feedback mode returns the number of floats written, not the number of vertices.
        int count = glRenderMode(GL_RENDER);
        recorder->unbind();

        std::vector<std::vector<Vertex>> triangles;
        // There is no step in the loop header: the body moves i past the token and vertex count,
        // then past 11 floats for each vertex.
        for (int i = 0; i < count;) {
            EXPECT_EQ(buffer[i], static_cast<GLfloat>(GL_POLYGON_TOKEN));
            EXPECT_EQ(buffer[i + 1], 3.0f);
            // Anything but a triangle, for example a polygon that clipping gave an extra corner,
            // would throw off the fixed stride, so the recording is dropped after the failed
            // expectations.
            if (buffer[i] != GL_POLYGON_TOKEN || buffer[i + 1] != 3.0f) return {};
            i += 2;
            std::vector<Vertex> triangle;
            for (int v = 0; v < 3; ++v, i += 11) {
                const GLfloat* p = &buffer[i];  // x y z, r g b a, s t r q
                // Window to eye coordinates: x = 192 gives 192 / 128 - 1 = 0.5, and a depth of
                // 0.75 in the default 0..1 range gives 0.5 as well.
                float e[3] = {p[0] / 128.0f - 1.0f, p[1] / 128.0f - 1.0f, p[2] * 2.0f - 1.0f};
                float k = kScale * kScale;
                Vertex vertex;
                // Each line is the dot product of a modelview column with the eye position. The
                // object point (1, 0, 0) lands on the first column, of length 0.05; its product
                // with itself is 0.0025, and dividing by k gives back 1.
                vertex.pos = Vector3((m[0] * e[0] + m[1] * e[1] + m[2] * e[2]) / k,
                                     (m[4] * e[0] + m[5] * e[1] + m[6] * e[2]) / k,
                                     (m[8] * e[0] + m[9] * e[1] + m[10] * e[2]) / k);
                // Skips x y z and r g b a to reach the four texture coordinates.
                std::memcpy(vertex.attr, p + 7, sizeof vertex.attr);
                triangle.push_back(vertex);
            }
            triangles.push_back(triangle);
        }
        std::vector<Quad> quads;
        EXPECT_EQ(triangles.size() % 2, 0u);
        // Pairs neighbouring triangles. The bound t + 1 keeps an odd last triangle, already
        // reported above, from being read with a missing partner.
        for (size_t t = 0; t + 1 < triangles.size(); t += 2) {
            const auto& a = triangles[t];
            const auto& b = triangles[t + 1];
            EXPECT_TRUE(near(a[1].pos, b[0].pos) && near(a[2].pos, b[2].pos)) << "not one quad";
            // From (a, b, d) and (b, c, d): only c is taken from the second triangle, which
            // restores the order in which the helper sent the corners.
            quads.push_back({a[0], a[1], b[1], a[2]});
        }
        return quads;
    }

    // The faces that culling keeps, then the ones it drops: what the driver
    // draws with counter-clockwise and then with clockwise front faces.
    static std::pair<std::vector<Quad>, std::vector<Quad>> recordBothSides(const std::function<void()>& draw,
                                                                           Attribute which) {
        // This works because the helpers set the cull mode but leave glFrontFace alone: swapping
        // the front winding makes GL_BACK drop the other half. A helper that does not cull gives
        // the same quads in both lists.
        glFrontFace(GL_CCW);
        std::vector<Quad> front = record(draw, which);
        glFrontFace(GL_CW);
        std::vector<Quad> back = record(draw, which);
        glFrontFace(GL_CCW);
        return {front, back};
    }

    // Static, as the suite-level functions and record, which are static too, use it. It lives from
    // SetUpTestSuite to TearDownTestSuite.
    static dusk::ShaderProgram* recorder;
    static bool recorderOk;
};

dusk::ShaderProgram* DrawTest::recorder = nullptr;
bool DrawTest::recorderOk = false;

// The box faces in the order every box emits them: the plane's axis, whether
// it is at the far side, and the axes the texture coordinates follow.
struct FacePlane {
    // 0 is x, 1 is y, 2 is z, as in component; sAxis and tAxis use the same numbering.
    int axis;
    bool far;
    int sAxis, tAxis;
};
// Written out separately from the face table in Draw.cpp, so a changed face order there shows up
// as a failure here. The third entry, for example, is the plane x = lo.x with s along y and t
// along z. Failure messages number the faces from 1.
const FacePlane kFacePlanes[6] = {{2, true, 0, 1}, {2, false, 0, 1}, {0, false, 1, 2},
                                  {0, true, 1, 2}, {1, true, 0, 2},  {1, false, 0, 2}};

float component(const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// face must be 0..5, since it indexes the table unchecked; callers holding a -1 from faceOf
// replace or skip it first. Face 1 gives (0, 0, -1).
Vector3 outwardNormal(int face) {
    const FacePlane& plane = kFacePlanes[face];
    float s = plane.far ? 1.0f : -1.0f;
    return Vector3(plane.axis == 0 ? s : 0.0f, plane.axis == 1 ? s : 0.0f, plane.axis == 2 ? s : 0.0f);
}

// Which face (0..5) of the box from lo to hi the quad is, or -1 when it is not
// exactly one face: four distinct corners of the box in one face plane.
int faceOf(const Quad& q, const Vector3& lo, const Vector3& hi) {
    // A set of box corners, one bit for each of the eight. The quad at z = hi.z has corners 4, 5,
    // 7 and 6, giving 0xF0.
    int corners = 0;
    for (const Vertex& v : q) {
        int bits = 0;
        for (int a = 0; a < 3; ++a) {
            float c = component(v.pos, a);
            if (std::fabs(c - component(hi, a)) < kTolerance) {
                // Bit a says the vertex is at the far side along axis a, so bits ends as a corner
                // number 0..7. lo and hi must differ by more than the tolerance on each axis for
                // the two sides to be told apart.
                bits |= 1 << a;
            } else if (std::fabs(c - component(lo, a)) >= kTolerance) {
                return -1;
            }
        }
        corners |= 1 << bits;
    }
    // A repeated corner sets the same bit twice and leaves fewer than four.
    if (__builtin_popcount(corners) != 4) return -1;
    // Four distinct corners may still lie on a diagonal cut through the box, which matches no
    // plane here. At most one face can hold all four, so the first match is the answer.
    for (int f = 0; f < 6; ++f) {
        bool all = true;
        for (const Vertex& v : q) {
            float plane = component(kFacePlanes[f].far ? hi : lo, kFacePlanes[f].axis);
            all = all && std::fabs(component(v.pos, kFacePlanes[f].axis) - plane) < kTolerance;
        }
        if (all) return f;
    }
    return -1;
}

// The faces the quads are, in order; each quad must also be wound
// counter-clockwise seen from outside the box.
std::vector<int> facesOf(const std::vector<Quad>& quads, const Vector3& lo, const Vector3& hi) {
    std::vector<int> faces;
    for (const Quad& q : quads) {
        int f = faceOf(q, lo, hi);
        // A -1 is kept in the list, so the caller's comparison with the expected faces fails and
        // shows where the odd quad came.
        faces.push_back(f);
        if (f < 0) continue;
        // The cross product of the edges from the first corner points to the side from which the
        // corners run counter-clockwise, so it must agree with the outward normal.
        Vector3 turn = dusk::cross(sub(q[1].pos, q[0].pos), sub(q[2].pos, q[0].pos));
        EXPECT_GT(dot(turn, outwardNormal(f)), 0.0f) << "face " << f + 1 << " not counter-clockwise from outside";
    }
    return faces;
}

// Whether a direction points toward the viewer under the current modelview.
bool towardViewer(const Vector3& n) {
    // Takes the eye-space z of the direction from the third row of the modelview; kScale does not
    // change its sign. Under SetUp's view that row is about 0.05 * (0.56, 0.50, 0.66), so +x, +y
    // and +z all point toward the viewer.
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    return m[2] * n.x + m[6] * n.y + m[10] * n.z > 0.0f;
}

// Keeps the order of faces. Under SetUp's view the six faces split into 0, 3, 4 toward the viewer
// and 1, 2, 5 away from it.
std::vector<int> facesTurned(const std::vector<int>& faces, bool toViewer) {
    std::vector<int> out;
    for (int f : faces) {
        if (towardViewer(outwardNormal(f)) == toViewer) out.push_back(f);
    }
    return out;
}

GLint integer(GLenum pname) {
    // Stays -1 if OpenGL rejects pname, as a failed query leaves the variable untouched.
    GLint value = -1;
    glGetIntegerv(pname, &value);
    return value;
}

}  // namespace

TEST_F(DrawTest, BoxFacesWindingAndNormals) {
    // The three extents differ, so a mix-up of axes cannot pass unnoticed; hi is pos + size.
    const Vector3 pos(1.0f, -2.0f, 3.0f), size(2.0f, 1.0f, 3.0f), hi(3.0f, -1.0f, 6.0f);
    const std::vector<int> all = {0, 1, 2, 3, 4, 5};
    for (bool outside : {true, false}) {
        SCOPED_TRACE(outside ? "outside" : "inside");
        auto sides = recordBothSides([&] { dusk::drawBox(pos, size, 0, outside); }, normal);
        if (outside) {
            // Back faces are culled: each side shows its own half, in order.
            EXPECT_EQ(facesOf(sides.first, pos, hi), facesTurned(all, true));
            EXPECT_EQ(facesOf(sides.second, pos, hi), facesTurned(all, false));
        } else {
            // With outside false nothing is culled, so each winding shows the whole box.
            EXPECT_EQ(facesOf(sides.first, pos, hi), all);
            EXPECT_EQ(facesOf(sides.second, pos, hi), all);
        }
        for (const auto* quads : {&sides.first, &sides.second}) {
            for (const Quad& q : *quads) {
                int f = faceOf(q, pos, hi);
                // An unrecognised quad has already failed in facesOf; 0 only keeps the lookup
                // inside the table.
                Vector3 n = outwardNormal(f < 0 ? 0 : f);
                if (!outside) n = Vector3(-n.x, -n.y, -n.z);
                for (const Vertex& v : q) EXPECT_TRUE(near(v.attr, n)) << "face " << f + 1;
            }
        }
    }
    // The cases in words: inside, face 1 has (0,0,-1) and face 3 (1,0,0).
    std::vector<Quad> inside = record([&] { dusk::drawBox(pos, size, 0, false); }, normal);
    ASSERT_EQ(inside.size(), 6u);  // 24 vertices
    EXPECT_TRUE(near(inside[0][0].attr, Vector3(0, 0, -1)));
    EXPECT_TRUE(near(inside[2][0].attr, Vector3(1, 0, 0)));
}

TEST_F(DrawTest, BoxTextureCoordinatesRepeatOncePerWorldUnit) {
    const Vector3 pos(1.0f, -2.0f, 3.0f), size(2.0f, 1.0f, 3.0f), hi(3.0f, -1.0f, 6.0f);
    // Drawn as an inside box because that turns culling off, so a single recording holds all six
    // faces.
    std::vector<Quad> quads = record([&] { dusk::drawBox(pos, size, 0, false); }, texCoord0);
    // Fatal, since the loop below indexes quads by face number.
    ASSERT_EQ(facesOf(quads, pos, hi), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (int f = 0; f < 6; ++f) {
        for (const Vertex& v : quads[f]) {
            // The distance from the box's near corner, in world units, is what each texture
            // coordinate should equal along its own axis.
            Vector3 d = sub(v.pos, pos);
            EXPECT_NEAR(v.attr[0], component(d, kFacePlanes[f].sAxis), kTolerance) << "face " << f + 1;
            EXPECT_NEAR(v.attr[1], component(d, kFacePlanes[f].tAxis), kTolerance) << "face " << f + 1;
        }
    }
    // Face 3 (x = x0) of the 2 x 1 x 3 box.
    const float expected[4][2] = {{0, 0}, {0, 3}, {1, 3}, {1, 0}};
    for (int v = 0; v < 4; ++v) {
        // The shader passes texture coordinates through unchanged, so they are held to a few units
        // in the last place, unlike positions, which went through the view and back.
        EXPECT_FLOAT_EQ(quads[2][v].attr[0], expected[v][0]);
        EXPECT_FLOAT_EQ(quads[2][v].attr[1], expected[v][1]);
    }
}

TEST_F(DrawTest, OpenBoxLeavesOutTheNearFace) {
    const Vector3 pos(0.0f, 1.0f, -2.0f), size(1.0f, 2.0f, 3.0f), hi(1.0f, 3.0f, 1.0f);
    // Face 1, the plane z = pos.z, is the one left out.
    const std::vector<int> open = {0, 2, 3, 4, 5};
    for (bool cull : {false, true}) {
        SCOPED_TRACE(cull ? "culled" : "unculled");
        auto sides = recordBothSides([&] { dusk::drawOpenBox(pos, size, 0, cull); }, normal);
        if (cull) {
            EXPECT_EQ(facesOf(sides.first, pos, hi), facesTurned(open, true));
            // With the near face gone, only faces 2 and 5 remain among those turned away.
            EXPECT_EQ(facesOf(sides.second, pos, hi), facesTurned(open, false));
        } else {
            EXPECT_EQ(facesOf(sides.first, pos, hi), open);  // 20 vertices
        }
        for (const Quad& q : sides.first) {
            int f = faceOf(q, pos, hi);
            for (const Vertex& v : q) EXPECT_TRUE(near(v.attr, outwardNormal(f < 0 ? 0 : f)));
        }
    }
}

TEST_F(DrawTest, CompositeShapesAreTwoBoxes) {
    // Halves are 2, 3 and 4, so the boxes' corners are whole numbers. For drawLShapeTop the first
    // box ends at z = 3 + 4 = 7 and the second starts at x = 1 + 2 = 3, z = 7.
    const Vector3 p(1.0f, 2.0f, 3.0f), s(4.0f, 6.0f, 8.0f);
    struct Case {
        const char* name;
        void (*draw)(const Vector3&, const Vector3&, GLuint);
        // The first box starts at p, so only its far corner is listed; the second needs both
        // corners.
        Vector3 hi1, lo2, hi2;
    } cases[] = {
        {"drawLShapeTop", dusk::drawLShapeTop, Vector3(5, 8, 7), Vector3(3, 2, 7), Vector3(5, 8, 11)},
        {"drawLShapeFront", dusk::drawLShapeFront, Vector3(5, 5, 11), Vector3(3, 2, 3), Vector3(5, 8, 11)},
        {"drawStep", dusk::drawStep, Vector3(5, 5, 11), Vector3(3, 5, 3), Vector3(5, 8, 11)},
    };
    const std::vector<int> all = {0, 1, 2, 3, 4, 5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sides = recordBothSides([&] { c.draw(p, s, 0); }, texCoord0);
        // Both boxes are drawn culled, the first one first.
        std::vector<int> front = facesTurned(all, true), back = facesTurned(all, false);
        // Three faces of each box are turned either way, so 6 quads are expected per side. The
        // counts are fatal because half assumes an even split between the boxes.
        ASSERT_EQ(sides.first.size(), 2 * front.size());
        ASSERT_EQ(sides.second.size(), 2 * back.size());
        auto half = [](const std::vector<Quad>& q, bool second) {
            size_t n = q.size() / 2;
            return std::vector<Quad>(q.begin() + (second ? n : 0), q.begin() + (second ? 2 * n : n));
        };
        // Each half is matched against its own box, which checks the position of the boxes and
        // their drawing order together.
        EXPECT_EQ(facesOf(half(sides.first, false), p, c.hi1), front);
        EXPECT_EQ(facesOf(half(sides.second, false), p, c.hi1), back);
        EXPECT_EQ(facesOf(half(sides.first, true), c.lo2, c.hi2), front);
        EXPECT_EQ(facesOf(half(sides.second, true), c.lo2, c.hi2), back);
    }
}

TEST_F(DrawTest, QuadVerticesAndTextureCoordinatesWithoutANormal) {
    // Sets the current normal before drawing. As drawQuad sends none, this odd, non-unit value
    // must still be the one recorded in the second pass below.
    glNormal3f(0.25f, 0.5f, 0.75f);
    const Vector3 pos(1.0f, 2.0f, 3.0f);
    const Vector2 size(4.0f, 5.0f);
    std::vector<Quad> quads = record([&] { dusk::drawQuad(pos, size, 0); }, texCoord0);
    ASSERT_EQ(quads.size(), 1u);
    const Vector3 corners[4] = {Vector3(5, 2, 3), Vector3(1, 2, 3), Vector3(1, 7, 3), Vector3(5, 7, 3)};
    const float tex[4][2] = {{4, 0}, {0, 0}, {0, 5}, {4, 5}};
    for (int v = 0; v < 4; ++v) {
        EXPECT_TRUE(near(quads[0][v].pos, corners[v])) << quads[0][v].pos;
        EXPECT_FLOAT_EQ(quads[0][v].attr[0], tex[v][0]);
        EXPECT_FLOAT_EQ(quads[0][v].attr[1], tex[v][1]);
    }
    // Edges (-4, 0, 0) and (-4, 5, 0) give a z of -4 * 5 = -20.
    Vector3 turn = dusk::cross(sub(quads[0][1].pos, quads[0][0].pos), sub(quads[0][2].pos, quads[0][0].pos));
    EXPECT_LT(turn.z, 0.0f) << "clockwise seen from +z";
    quads = record([&] { dusk::drawQuad(pos, size, 0); }, normal);
    ASSERT_EQ(quads.size(), 1u);
    for (const Vertex& v : quads[0]) EXPECT_TRUE(near(v.attr, Vector3(0.25f, 0.5f, 0.75f)));
}

TEST_F(DrawTest, CubemapBoxLooksUpAlongEachVertexPosition) {
    const Vector3 half(1.0f, 2.0f, 3.0f), lo(-1.0f, -2.0f, -3.0f);
    const std::vector<int> all = {0, 1, 2, 3, 4, 5};
    std::vector<Quad> quads = record([&] { dusk::drawCubemapBox(half, 0); }, texCoord0);
    // drawCubemapBox does not touch culling, so all six faces appear only because SetUp disabled
    // it.
    EXPECT_EQ(facesOf(quads, lo, half), all);  // 24 vertices
    for (const Quad& q : quads) {
        // The lookup vector is the vertex's own position, so the recorded attribute and the
        // recovered position must agree.
        for (const Vertex& v : q) EXPECT_TRUE(near(v.attr, v.pos)) << v.pos;
    }
    std::vector<Quad> normals = record([&] { dusk::drawCubemapBox(half, 0); }, normal);
    ASSERT_EQ(normals.size(), 6u);
    for (int f = 0; f < 6; ++f) EXPECT_TRUE(near(normals[f][0].attr, outwardNormal(f)));

    std::vector<Quad> unit = record([&] { dusk::drawCubemapBox(Vector3(1, 1, 1), 0); }, texCoord0);
    ASSERT_EQ(unit.size(), 6u);
    const Vector3 face1[4] = {Vector3(-1, -1, 1), Vector3(1, -1, 1), Vector3(1, 1, 1), Vector3(-1, 1, 1)};
    for (int v = 0; v < 4; ++v) EXPECT_TRUE(near(unit[0][v].attr, face1[v]));
}

TEST_F(DrawTest, TangentQuadSendsItsNormalAndTheFixedTangentFrame) {
    const Vector3 origin(1.0f, 2.0f, 3.0f);
    struct Case {
        // Swapping the edges flips the normal. The last two cases have edges that are not of unit
        // length, and in the last they are not perpendicular either: (3, 0, 0) x (3, 4, 0) = (0,
        // 0, 12), which normalizes to (0, 0, 1).
        Vector3 edge1, edge2, normal;
    } cases[] = {
        {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)},
        {Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0, 0, -1)},
        {Vector3(2, 0, 0), Vector3(0, 0, 3), Vector3(0, -1, 0)},
        {Vector3(3, 0, 0), Vector3(3, 4, 0), Vector3(0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.edge1 << " x " << c.edge2);
        auto draw = [&] { dusk::drawTangentQuad(origin, c.edge1, c.edge2); };
        // A recording carries one attribute, so the same quad is drawn once for each of the four.
        std::vector<Quad> tex = record(draw, texCoord0);
        std::vector<Quad> normals = record(draw, normal);
        std::vector<Quad> unit1 = record(draw, texCoord1);
        std::vector<Quad> unit2 = record(draw, texCoord2);
        ASSERT_EQ(tex.size(), 1u);
        ASSERT_EQ(normals.size(), 1u);
        ASSERT_EQ(unit1.size(), 1u);
        ASSERT_EQ(unit2.size(), 1u);
        const Vector3 corners[4] = {origin, origin + c.edge1, origin + c.edge1 + c.edge2, origin + c.edge2};
        const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int v = 0; v < 4; ++v) {
            EXPECT_TRUE(near(tex[0][v].pos, corners[v])) << tex[0][v].pos;
            EXPECT_FLOAT_EQ(tex[0][v].attr[0], st[v][0]);
            EXPECT_FLOAT_EQ(tex[0][v].attr[1], st[v][1]);
            EXPECT_TRUE(near(normals[0][v].attr, c.normal));
            // The frame is the same for all cases, whatever the edges are.
            EXPECT_TRUE(near(unit1[0][v].attr, Vector3(1, 0, 0)));
            EXPECT_TRUE(near(unit2[0][v].attr, Vector3(0, 1, 0)));
        }
    }
}

TEST_F(DrawTest, EachHelperChangesOnlyItsOwnState) {
    GLuint names[3] = {};
    glGenTextures(3, names);
    // other marks a 2D binding that a helper left alone. A texture name takes its target from its
    // first binding, so the cube map needs a name of its own.
    const GLuint tex2d = names[0], cube = names[1], other = names[2];
    const Vector3 p(0, 0, 0), s(1, 1, 1);
    struct Case {
        const char* name;
        std::function<void()> draw;
        // Where a helper should leave culling alone this is true, so an unwanted glDisable would
        // show.
        bool cullBefore;
        // After the call:
        bool cull;
        // The mode is GL_FRONT before each call, so GL_BACK here means the helper set it. An
        // unculled box keeps GL_FRONT, because only the culling branch of drawCulledBox calls
        // glCullFace.
        GLint cullMode;
        bool texture2D;
        GLuint binding2D;
        // Stands for both the enable flag and the binding: when true, cube must be bound,
        // otherwise 0.
        bool textureCube;
    } cases[] = {
        {"drawBox outside", [&] { dusk::drawBox(p, s, tex2d, true); }, true, false, GL_BACK, true, tex2d, false},
        {"drawBox inside", [&] { dusk::drawBox(p, s, tex2d, false); }, true, false, GL_FRONT, true, tex2d, false},
        {"drawOpenBox culled", [&] { dusk::drawOpenBox(p, s, tex2d, true); }, false, false, GL_BACK, false, tex2d,
         false},
        {"drawOpenBox unculled", [&] { dusk::drawOpenBox(p, s, tex2d, false); }, true, false, GL_FRONT, false, tex2d,
         false},
        {"drawLShapeTop", [&] { dusk::drawLShapeTop(p, s, tex2d); }, false, false, GL_BACK, true, tex2d, false},
        {"drawLShapeFront", [&] { dusk::drawLShapeFront(p, s, tex2d); }, true, false, GL_BACK, true, tex2d, false},
        {"drawStep", [&] { dusk::drawStep(p, s, tex2d); }, true, false, GL_BACK, true, tex2d, false},
        {"drawQuad", [&] { dusk::drawQuad(p, Vector2(1, 1), tex2d); }, true, true, GL_FRONT, false, tex2d, false},
        {"drawCubemapBox", [&] { dusk::drawCubemapBox(s, cube); }, true, true, GL_FRONT, false, other, true},
        {"drawTangentQuad", [&] { dusk::drawTangentQuad(p, Vector3(1, 0, 0), Vector3(0, 1, 0)); }, true, true, GL_FRONT,
         false, other, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same known state, since the helpers leave their changes behind
        // and would otherwise affect the next case.
        glBindTexture(GL_TEXTURE_2D, other);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_CUBE_MAP);
        if (c.cullBefore) {
            glEnable(GL_CULL_FACE);
        } else {
            glDisable(GL_CULL_FACE);
        }
        glCullFace(GL_FRONT);
        c.draw();
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE) != 0, c.cull);
        EXPECT_EQ(integer(GL_CULL_FACE_MODE), c.cullMode);
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D) != 0, c.texture2D);
        EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D)), c.binding2D);
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_CUBE_MAP) != 0, c.textureCube);
        EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_CUBE_MAP)), c.textureCube ? cube : 0u);
    }
    // Deleting a bound texture puts its binding back to 0, so nothing from this test stays bound.
    glDeleteTextures(3, names);
}
