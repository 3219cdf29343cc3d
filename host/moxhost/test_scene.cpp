/*
 * Draws a turning quad and the recorded touches with one small GL program, and answers commands
 * through the host's callback. surfaceCreated() builds the program and must succeed before frame()
 * draws more than the background. Each frame() rebuilds the vertices from the frame counter and
 * the dots that touch() has stored, then draws them in a single call. command() works apart from
 * the drawing and sends its answer as a host call, not as its return value.
 */
#include "host/moxhost/test_scene.h"

#include <GLES2/gl2.h>
#include <json/json.h>

#include <cmath>
#include <memory>

#include "platform/host_calls.h"
#include "platform/log.h"

namespace moxhost {

namespace {

constexpr const char* kTag = "moxhost";

// Positions arrive in view pixels with y pointing down. In a view 320 wide, x 0, 160 and 320 map
// to -1, 0 and 1 in clip space; y is negated so that 0 is the top edge.
constexpr const char* kVertexSource =
    "attribute vec2 a_position;\n"
    "attribute vec4 a_color;\n"
    "uniform vec2 u_viewSize;\n"
    "varying vec4 v_color;\n"
    "void main() {\n"
    "    v_color = a_color;\n"
    "    vec2 clip = a_position / u_viewSize * 2.0 - 1.0;\n"
    "    gl_Position = vec4(clip.x, -clip.y, 0.0, 1.0);\n"
    "}\n";
constexpr const char* kFragmentSource =
    "precision mediump float;\n"
    "varying vec4 v_color;\n"
    "void main() { gl_FragColor = v_color; }\n";

// The fields are read by GL as interleaved floats, so their order and the struct's size must match
// the pointers set in drawTriangles().
struct Vertex {
    float x, y;
    float r, g, b, a;
};

// Returns 0 when the source does not compile, after deleting the shader, so the caller only has to
// test for 0.
unsigned compile(unsigned type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        MOX_LOGE(kTag, "moxhost::TestScene::surfaceCreated(): shader does not compile");
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Needs at least one vertex and no bound array buffer: the pointers refer to the vector's own
// memory, which GL reads during the draw call.
void drawTriangles(const std::vector<Vertex>& vertices) {
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), &vertices[0].x);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), &vertices[0].r);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size()));
}

// Corners must run round the outline. The triangles 0-1-2 and 0-2-3 then share the diagonal 0-2
// and cover the square once.
void addSquare(std::vector<Vertex>& out, const Vertex corners[4]) {
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i : order) {
        out.push_back(corners[i]);
    }
}

}  // namespace

TestScene::~TestScene() {
    releaseGl();
}

void TestScene::releaseGl() {
    // After a context loss the old program name means nothing in the new context.
    program_ = 0;
}

void TestScene::surfaceCreated(int width, int height) {
    // Clearing program_ first means that a failed compile or link leaves frame() drawing only the
    // background.
    releaseGl();
    width_ = width;
    height_ = height;
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertexSource);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentSource);
    if (vs == 0 || fs == 0) {
        return;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Attribute locations take effect at link time, so they are bound before it; frame() relies on
    // 0 and 1.
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_color");
    glLinkProgram(program);
    // The program keeps attached shaders alive, so they can be marked for deletion here.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        MOX_LOGE(kTag, "moxhost::TestScene::surfaceCreated(): program does not link");
        glDeleteProgram(program);
        return;
    }
    program_ = program;
    viewSizeLocation_ = glGetUniformLocation(program, "u_viewSize");
}

void TestScene::frame() {
    ++frames_;
    glClearColor(0.08f, 0.10f, 0.16f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!shown_ || program_ == 0) {
        return;
    }
    std::vector<Vertex> vertices;
    // 180 frames make one full turn, so frame 45 stands at a quarter turn. The remainder also
    // keeps the float exact however long the run is.
    const float angle = float(frames_ % 180) * float(M_PI) / 90.f;
    const float cx = width_ * 0.5f;
    const float cy = height_ * 0.5f;
    // This is half the quad's side: a 320 × 480 view gives 80, a quad 160 wide.
    const float half = std::min(width_, height_) * 0.25f;
    const float c = std::cos(angle) * half;
    const float s = std::sin(angle) * half;
    const Vertex quad[4] = {
        {cx - c + s, cy - s - c, 1.f, 0.2f, 0.2f, 1.f},
        {cx + c + s, cy + s - c, 0.2f, 1.f, 0.2f, 1.f},
        {cx + c - s, cy + s + c, 0.2f, 0.4f, 1.f, 1.f},
        {cx - c - s, cy - s + c, 1.f, 1.f, 0.3f, 1.f},
    };
    addSquare(vertices, quad);
    // Dots scale with the view but never fall below 3 pixels either way from their centre; 320
    // gives 5.
    const float r = std::max(3.f, std::min(width_, height_) / 64.f);
    for (const Dot& dot : dots_) {
        float red = 0.6f, green = 0.6f, blue = 0.6f;
        switch (dot.phase) {
            case TouchPhase::Began:
                red = 0.1f, green = 0.9f, blue = 0.2f;
                break;
            case TouchPhase::Moved:
                red = 1.f, green = 0.85f, blue = 0.1f;
                break;
            case TouchPhase::Ended:
                red = 1.f, green = 0.15f, blue = 0.1f;
                break;
            case TouchPhase::Cancelled:
                break;
        }
        const Vertex square[4] = {
            {dot.x - r, dot.y - r, red, green, blue, 1.f},
            {dot.x + r, dot.y - r, red, green, blue, 1.f},
            {dot.x + r, dot.y + r, red, green, blue, 1.f},
            {dot.x - r, dot.y + r, red, green, blue, 1.f},
        };
        addSquare(vertices, square);
    }
    glUseProgram(program_);
    glUniform2f(viewSizeLocation_, float(width_), float(height_));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    drawTriangles(vertices);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glUseProgram(0);
}

std::string TestScene::command(const std::string& text) {
    // Everything before the first brace is the command's name, and the rest must be one JSON
    // object.
    const size_t brace = text.find('{');
    if (brace == std::string::npos) {
        return {};
    }
    Json::Value params;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const char* begin = text.data() + brace;
    if (!reader->parse(begin, text.data() + text.size(), &params, nullptr) || !params.isObject()) {
        MOX_LOGW(kTag, "moxhost::TestScene::command(): parameters of %s are not a JSON object",
                 text.c_str());
        return {};
    }
    const Json::Value& callback = params["callback"];
    if (!callback.isInt()) {
        return {};
    }
    Json::Value answer;
    answer["command"] = text.substr(0, brace);
    Json::StreamWriterBuilder writer;
    // An empty indentation keeps the JSON on one line. The text foo{"callback":7} thus produces
    // javascript:$.nativefn.callCallback(7, {"command":"foo"}).
    writer["indentation"] = "";
    const std::string url = "javascript:$.nativefn.callCallback(" +
                            std::to_string(callback.asInt()) + ", " +
                            Json::writeString(writer, answer) + ")";
    platform::HostCalls::callStaticVoid("jp/kelo/mox/PlatformBridge", "callCallback",
                                        "(Ljava/lang/String;)V", {url});
    return {};
}

void TestScene::touch(TouchPhase phase, int, float x, float y) {
    // Dropping the oldest dot before adding keeps the list at kMaxDots or fewer, with the newest
    // drawn last and so on top.
    if (dots_.size() == kMaxDots) {
        dots_.erase(dots_.begin());
    }
    dots_.push_back({x, y, phase});
}

void TestScene::showGL(int value) {
    shown_ = value == 1;
}

void TestScene::enterBackground() {
    background_ = true;
}

void TestScene::enterForeground() {
    background_ = false;
}

}  // namespace moxhost
