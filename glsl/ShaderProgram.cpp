/*
 * Builds a GLSL program through the ARB shader-object entry points and then feeds it uniforms and
 * attributes. A load runs from files or buffers through compile and attach for each stage to one
 * link, and the info logs and failure notes gather in log while the last OpenGL error text goes to
 * glError. The three object handles are the shared state: zero means no object, and a reload keeps
 * the program object but replaces its shaders. The entry points are pointers that stay null until
 * loaded, so they are tested before use, and a context must be current throughout. Uniform setters
 * act on the program in use, so bind() has to come before them. The free functions at the end ask
 * the driver about GLSL support and limits.
 */
#include "glsl/ShaderProgram.h"

#include <cstdio>
#include <cstdlib>

#include "glext/Extensions.h"
#include "resources/DataBuffer.h"
#include "resources/Resources.h"

namespace dusk {

namespace {

// Info logs up to this length (terminating zero included) are read without
// touching the heap.
constexpr GLint kLocalLogSize = 2048;

// The entry points a load cannot do without.
bool haveLoadEntryPoints() {
    // Detach, delete and use-program are left out because the methods that need them test for them
    // on their own.
    return glCreateProgramObjectARB && glCreateShaderObjectARB && glShaderSourceARB && glCompileShaderARB &&
           glAttachObjectARB && glLinkProgramARB && glGetObjectParameterivARB && glGetInfoLogARB;
}

Vector4 firstFour(const float* v) { return Vector4(v[0], v[1], v[2], v[3]); }

// Reads a shader file; null (after noting why in log) when it is missing or
// holds nothing.
DataBuffer* readShaderFile(const char* name, const char* failNote, std::string& log) {
    // A null name takes the same path as a file that cannot be opened and is logged as an empty
    // name. The caller owns the buffer that is returned.
    DataBuffer* buffer = name ? loadResource(name) : nullptr;
    if (!buffer) {
        log += "Cannot open \"";
        log += name ? name : "";
        log += "\"";
        return nullptr;
    }
    // A freshly loaded buffer that is already at its end holds no bytes. It is freed here because
    // the caller only gets null.
    if (!buffer->isValid() || buffer->atEnd()) {
        log += failNote;
        delete buffer;
        return nullptr;
    }
    return buffer;
}

}  // namespace

ShaderProgram::ShaderProgram() {}

ShaderProgram::~ShaderProgram() { clear(); }

// A file that cannot be read leaves a null buffer, which loadFromData takes as a stage to leave
// out; the reason is then found in log.
bool ShaderProgram::loadFromFiles(const char* vertexName, const char* fragmentName) {
    ok = false;
    DataBuffer* vertex = readShaderFile(vertexName, "Error loading vertex shader", log);
    DataBuffer* fragment = readShaderFile(fragmentName, "Error loading fragment shader", log);
    bool linked = loadFromData(vertex, fragment);
    // The buffers can go as soon as the load returns, since glShaderSourceARB copies the text into
    // the shader object. Deleting null does nothing.
    delete vertex;
    delete fragment;
    return linked;
}

// Either source may be null, and that stage is then absent from the program. ok turns true only
// after a successful link, so every early return leaves it false.
bool ShaderProgram::loadFromData(const DataBuffer* vertexSource, const DataBuffer* fragmentSource) {
    ok = false;
    if (!haveLoadEntryPoints()) {
        log += "GLSL entry points not available\n";
        return false;
    }
    // The program object is created once and reused by later loads, so its handle stays the same
    // until clear().
    if (programObject == 0) programObject = glCreateProgramObjectARB();
    // The OpenGL error flag is shared by the whole context: an error left behind by earlier calls
    // elsewhere also ends the load here.
    if (!checkGlError()) return false;

    // A reload replaces the shaders of the previous load rather than linking
    // them again next to the new ones.
    dropShader(vertexObject);
    // Both stages are dropped before either is loaded, so a stage that is null this time does not
    // linger from the previous load.
    dropShader(fragmentObject);

    if (vertexSource && !loadStage(GL_VERTEX_SHADER_ARB, vertexObject, *vertexSource, "Loading vertex shader\n"))
        return false;
    if (fragmentSource &&
        !loadStage(GL_FRAGMENT_SHADER_ARB, fragmentObject, *fragmentSource, "Loading fragment shader\n"))
        return false;

    log += "Linking programs\n";
    glLinkProgramARB(programObject);
    if (!checkGlError()) return false;

    // Starting from 0 makes a query that writes nothing count as a failed link. The info log is
    // fetched before the status is tested, so the linker's messages are kept on failure too.
    GLint linked = 0;
    glGetObjectParameterivARB(programObject, GL_OBJECT_LINK_STATUS_ARB, &linked);
    appendInfoLog(programObject);
    if (linked == 0) return false;
    ok = true;
    return true;
}

// The handle is stored in the member behind object before compiling, so a shader that fails to
// compile can still be deleted by dropShader or clear.
bool ShaderProgram::loadStage(GLenum type, GLhandleARB& object, const DataBuffer& source, const char* note) {
    object = glCreateShaderObjectARB(type);
    log += note;
    if (!compileShader(object, source)) return false;
    glAttachObjectARB(programObject, object);
    return true;
}

// Detaches and deletes a shader object left from an earlier load. A shader
// whose compile failed was never attached, and detaching it would be an error.
void ShaderProgram::dropShader(GLhandleARB& object) {
    if (object == 0) return;
    // The driver is asked what is attached, since the handle alone does not tell whether
    // compilation got as far as attaching. Detaching matters because deleting an attached shader
    // only marks it for deletion, and it would still take part in the next link.
    if (programObject != 0 && glDetachObjectARB && glGetAttachedObjectsARB) {
        GLhandleARB attached[8] = {};
        GLsizei count = 0;
        glGetAttachedObjectsARB(programObject, 8, &count, attached);
        for (GLsizei i = 0; i < count && i < 8; ++i)
            if (attached[i] == object) glDetachObjectARB(programObject, object);
    }
    if (glDeleteObjectARB) glDeleteObjectARB(object);
    // Zero marks the slot as empty, so dropping it again does nothing.
    object = 0;
}

bool ShaderProgram::compileShader(GLhandleARB shader, const DataBuffer& source) {
    if (!glShaderSourceARB || !glCompileShaderARB || !glGetObjectParameterivARB) return false;
    // An empty buffer has no first byte: hand the driver an empty text instead.
    static const GLcharARB kEmpty[1] = {0};
    const uint8_t* first = source.ptrAt(0);
    const GLcharARB* text = first ? reinterpret_cast<const GLcharARB*>(first) : kEmpty;
    // The length is passed explicitly, so the file's text needs no terminating zero.
    const GLint length = first ? source.getLength() : 0;
    glShaderSourceARB(shader, 1, &text, &length);
    glCompileShaderARB(shader);
    if (!checkGlError()) return false;

    GLint compiled = 0;
    glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
    appendInfoLog(shader);
    return compiled != 0;
}

// Reads one error flag, which also resets it, and returns true when there was none. On success
// glError keeps its earlier text.
bool ShaderProgram::checkGlError() {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return true;
    if (const GLubyte* text = gluErrorString(error)) {
        glError = reinterpret_cast<const char*>(text);
    } else {
        // The longest text is 23 characters of prefix, eight hex digits and the terminating zero,
        // 32 bytes in all, so 40 are enough.
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "unknown OpenGL error 0x%04X", unsigned(error));
        glError = buffer;
    }
    return false;
}

void ShaderProgram::appendInfoLog(GLhandleARB object) {
    if (!glGetObjectParameterivARB || !glGetInfoLogARB) return;
    GLint length = 0;
    glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    if (!checkGlError()) return;
    // The reported length counts the terminating zero, so 0 means there is no log and 1 means an
    // empty one.
    if (length < 1) return;

    char local[kLocalLogSize];
    char* buffer = local;
    // A log of exactly 2048 bytes still fits the local array; 2049 goes to the heap.
    if (length > kLocalLogSize) {
        buffer = static_cast<char*>(std::malloc(static_cast<size_t>(length)));
        if (!buffer) {
            log = "ERROR: Could not allocate log buffer";
            return;
        }
    }
    GLsizei written = 0;
    buffer[0] = 0;
    glGetInfoLogARB(object, length, &written, buffer);
    // Whatever the driver claims, the text ends inside the buffer.
    if (written < 0) written = 0;
    // written leaves out the terminating zero, so its largest valid value is length - 1: with a
    // length of 10, a claimed 10 becomes 9 and the zero lands in the last byte.
    if (written > length - 1) written = length - 1;
    buffer[written] = 0;
    log += buffer;
    if (buffer != local) std::free(buffer);
}

void ShaderProgram::bind() {
    // With no program loaded the handle is 0, which selects the fixed-function pipeline just as
    // unbind() does.
    if (glUseProgramObjectARB) glUseProgramObjectARB(programObject);
}

void ShaderProgram::unbind() {
    if (glUseProgramObjectARB) glUseProgramObjectARB(0);
}

void ShaderProgram::clear() {
    // Without the shader-object entry points no object can exist: skip the call.
    if (glDeleteObjectARB) {
        // OpenGL ignores a handle of 0 here, so a partly loaded program needs no separate tests.
        glDeleteObjectARB(programObject);
        glDeleteObjectARB(vertexObject);
        glDeleteObjectARB(fragmentObject);
    }
    // Clearing the handles makes a second clear() harmless, such as the destructor's after an
    // explicit call, and makes the next load create a new program object.
    programObject = vertexObject = fragmentObject = 0;
    ok = false;
}

// Uniforms ------------------------------------------------------------------

GLint ShaderProgram::uniformLocation(const char* name) const {
    // Gives -1 for a missing name or entry point, the same value OpenGL gives for a name that is
    // not an active uniform, so callers need one test only.
    if (!name || !glGetUniformLocationARB) return -1;
    return glGetUniformLocationARB(programObject, name);
}

// True means the call was made, not that OpenGL accepted it: a type mismatch only sets the error
// flag, which the setters do not read.
bool ShaderProgram::setUniformFloat(GLint location, float value) {
    if (!glUniform1fARB) return false;
    glUniform1fARB(location, value);
    return true;
}

bool ShaderProgram::setUniformFloat(const char* name, float value) {
    // The lookup uses programObject while the value goes to the program in use, so the two must be
    // the same program.
    GLint location = uniformLocation(name);
    return location >= 0 && setUniformFloat(location, value);
}

bool ShaderProgram::setUniformInt(GLint location, int value) {
    if (!glUniform1iARB) return false;
    glUniform1iARB(location, value);
    return true;
}

bool ShaderProgram::setUniformInt(const char* name, int value) {
    GLint location = uniformLocation(name);
    return location >= 0 && setUniformInt(location, value);
}

bool ShaderProgram::setUniformVector(GLint location, const Vector2& value) {
    if (!glUniform2fvARB) return false;
    glUniform2fvARB(location, 1, value);
    return true;
}

bool ShaderProgram::setUniformVector(const char* name, const Vector2& value) {
    GLint location = uniformLocation(name);
    return location >= 0 && setUniformVector(location, value);
}

bool ShaderProgram::setUniformVector(GLint location, const Vector3& value) {
    if (!glUniform3fvARB) return false;
    glUniform3fvARB(location, 1, value);
    return true;
}

bool ShaderProgram::setUniformVector(const char* name, const Vector3& value) {
    GLint location = uniformLocation(name);
    return location >= 0 && setUniformVector(location, value);
}

bool ShaderProgram::setUniformVector(GLint location, const Vector4& value) {
    if (!glUniform4fvARB) return false;
    glUniform4fvARB(location, 1, value);
    return true;
}

bool ShaderProgram::setUniformVector(const char* name, const Vector4& value) {
    GLint location = uniformLocation(name);
    return location >= 0 && setUniformVector(location, value);
}

bool ShaderProgram::setUniformMatrix(const char* name, const Matrix3& value) {
    GLint location = uniformLocation(name);
    if (location < 0 || !glUniformMatrix3fvARB) return false;
    // GL_FALSE means no transposing: the nine floats are taken column by column.
    glUniformMatrix3fvARB(location, 1, GL_FALSE, value.m);
    return true;
}

bool ShaderProgram::setUniformMatrix(const char* name, const Matrix4& value) { return setUniformMatrix(name, value.m); }

bool ShaderProgram::setUniformMatrix(const char* name, const float* values16) {
    if (!values16) return false;
    GLint location = uniformLocation(name);
    if (location < 0 || !glUniformMatrix4fvARB) return false;
    glUniformMatrix4fvARB(location, 1, GL_FALSE, values16);
    return true;
}

bool ShaderProgram::setSamplerUnit(GLint location, int unit) {
    // OpenGL silently ignores location -1, so it is refused here to let the caller learn that the
    // sampler was not found.
    if (location < 0) return false;
    return setUniformInt(location, unit);
}

bool ShaderProgram::setSamplerUnit(const char* name, int unit) { return setSamplerUnit(uniformLocation(name), unit); }

Vector4 ShaderProgram::getUniformVector(const char* name) const {
    // The driver writes as many floats as the uniform has, up to a whole 4x4
    // matrix; room for all of them, of which the first four are returned.
    float values[16] = {};
    GLint location = uniformLocation(name);
    // The program is named in the call, so reading needs no bind(). If the uniform is not found,
    // the result is four zeros.
    if (location >= 0 && glGetUniformfvARB) glGetUniformfvARB(programObject, location, values);
    return firstFour(values);
}

// Attributes ----------------------------------------------------------------

bool ShaderProgram::bindAttribute(GLuint index, const char* name) {
    // An index takes effect at the next link. Since a reload keeps the program object, one bound
    // after a load applies to the following load.
    if (name && glBindAttribLocationARB) glBindAttribLocationARB(programObject, index, name);
    return true;
}

GLint ShaderProgram::attributeIndex(const char* name) const {
    if (!name || !glGetAttribLocationARB) return -1;
    return glGetAttribLocationARB(programObject, name);
}

bool ShaderProgram::setAttribute(const char* name, const Vector4& value) {
    GLint index = attributeIndex(name);
    return index >= 0 && setAttribute(GLuint(index), value);
}

bool ShaderProgram::setAttribute(GLuint index, const Vector4& value) {
    if (!glVertexAttrib4fvARB) return false;
    // This sets the context's current value for the index, used when no array feeds that
    // attribute; it is not stored in the program.
    glVertexAttrib4fvARB(index, value);
    return true;
}

Vector4 ShaderProgram::getAttribute(const char* name) const {
    GLint index = attributeIndex(name);
    if (index < 0) return Vector4(0, 0, 0, 0);
    return getAttribute(GLuint(index));
}

Vector4 ShaderProgram::getAttribute(GLuint index) const {
    float values[4] = {};
    if (glGetVertexAttribfvARB) glGetVertexAttribfvARB(index, GL_CURRENT_VERTEX_ATTRIB_ARB, values);
    return firstFour(values);
}

// Capability queries -------------------------------------------------------

bool isGlslSupported() {
    // The extension strings decide, because a driver may hand out an address for a function it
    // does not support.
    return hasExtension("GL_ARB_shading_language_100") && hasExtension("GL_ARB_shader_objects") &&
           hasExtension("GL_ARB_vertex_shader") && hasExtension("GL_ARB_fragment_shader");
}

std::string glslVersion() {
    const GLubyte* text = glGetString(GL_SHADING_LANGUAGE_VERSION_ARB);
    // A driver that does not know the enum sets an error and returns null; reading the error also
    // clears it.
    if (glGetError() != GL_NO_ERROR || !text) return "1.051";
    return reinterpret_cast<const char*>(text);
}

namespace {

int queryLimit(GLenum name) {
    // An enum the driver does not know leaves value untouched, so the limit is reported as 0.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

}  // namespace

// The uniform component limits count single floats, not vectors: 1024 components have room for 256
// vec4 values.
int maxVertexUniformComponents() { return queryLimit(GL_MAX_VERTEX_UNIFORM_COMPONENTS_ARB); }
int maxVertexAttribs() { return queryLimit(GL_MAX_VERTEX_ATTRIBS_ARB); }
int maxTextureImageUnits() { return queryLimit(GL_MAX_TEXTURE_IMAGE_UNITS_ARB); }
int maxVertexTextureImageUnits() { return queryLimit(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS_ARB); }
int maxCombinedTextureImageUnits() { return queryLimit(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS_ARB); }
int maxVaryingFloats() { return queryLimit(GL_MAX_VARYING_FLOATS_ARB); }
int maxFragmentUniformComponents() { return queryLimit(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS_ARB); }
int maxTextureCoords() { return queryLimit(GL_MAX_TEXTURE_COORDS_ARB); }

}  // namespace dusk
