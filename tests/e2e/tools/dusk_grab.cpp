// dusk_grab: grabs an X window into a binary PPM file and measures grabs, for
// the end-to-end tests of the demo.
//
//   dusk_grab grab WINDOW OUT.ppm     the window's picture (WINDOW: decimal or 0x hex id)
//   dusk_grab close WINDOW            asks the window to close, as a window manager's close button does
//   dusk_grab mean FILE WxH+X+Y       mean grey of a rectangle
//   dusk_grab min FILE WxH+X+Y        least grey of a rectangle
//   dusk_grab spread FILE WxH+X+Y     standard deviation of the grey of a rectangle
//   dusk_grab chroma FILE WxH+X+Y     mean of max(r,g,b) - min(r,g,b) over a rectangle
//   dusk_grab differ A B              how many pixels of two grabs differ
//   dusk_grab pixel FILE X Y          "r,g,b" of one pixel, 0..255
//
// Values are 0..1 and printed with six significant digits (so white is "1").
// Grey is the Rec. 709 luma of the stored (gamma-encoded) samples:
//   grey = 0.212656 r + 0.715158 g + 0.072186 b.
// The standard deviation is the sample's (divided by the pixel count less one). A rectangle is clipped to the picture;
// X counts from the left, Y from the top. Exit status 0 on success, 1 when something cannot be done, 2 for a usage
// error.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // top row first
    const unsigned char* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

int usage() {
    std::fprintf(stderr,
                 "usage: dusk_grab grab WINDOW OUT.ppm\n"
                 "       dusk_grab close WINDOW\n"
                 "       dusk_grab mean|min|spread|chroma FILE WxH+X+Y\n"
                 "       dusk_grab differ A B\n"
                 "       dusk_grab pixel FILE X Y\n");
    return 2;
}

bool parseInt(const char* s, long& out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(s, &end, 0);
    return errno == 0 && *end == '\0';
}

bool writePpm(const char* path, const Picture& p) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fprintf(f, "P6\n%d %d\n255\n", p.width, p.height) > 0 &&
              std::fwrite(p.rgb.data(), 1, p.rgb.size(), f) == p.rgb.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// One header number of a PPM, after whitespace and comments.
bool ppmNumber(FILE* f, long& out) {
    int c = std::fgetc(f);
    for (;;) {
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = std::fgetc(f);
        if (c != '#') break;
        while (c != '\n' && c != EOF) c = std::fgetc(f);
    }
    if (c < '0' || c > '9') return false;
    out = 0;
    while (c >= '0' && c <= '9') {
        out = out * 10 + (c - '0');
        if (out > 1000000) return false;
        c = std::fgetc(f);
    }
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';  // one whitespace ends the header
}

bool readPpm(const char* path, Picture& p) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "dusk_grab: cannot open %s\n", path);
        return false;
    }
    char magic[2] = {};
    long w = 0, h = 0, maxval = 0;
    bool ok = std::fread(magic, 1, 2, f) == 2 && magic[0] == 'P' && magic[1] == '6' && ppmNumber(f, w) &&
              ppmNumber(f, h) && ppmNumber(f, maxval) && maxval == 255 && w > 0 && h > 0;
    if (ok) {
        p.width = int(w);
        p.height = int(h);
        p.rgb.resize(size_t(w) * size_t(h) * 3);
        ok = std::fread(p.rgb.data(), 1, p.rgb.size(), f) == p.rgb.size();
    }
    std::fclose(f);
    if (!ok) std::fprintf(stderr, "dusk_grab: %s is not an 8-bit binary PPM\n", path);
    return ok;
}

int xErrorCode = 0;
int onXError(Display*, XErrorEvent* e) {
    xErrorCode = e->error_code;
    return 0;
}

// Shift and width of a colour mask, to widen its samples to 8 bits.
struct Channel {
    int shift = 0;
    int bits = 0;
    explicit Channel(unsigned long mask) {
        if (!mask) return;
        while (!(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
    }
    unsigned char of(unsigned long pixel) const {
        if (bits == 0) return 0;
        const unsigned long v = (pixel >> shift) & ((1ul << bits) - 1);
        return (unsigned char)(v * 255 / ((1ul << bits) - 1));
    }
};

int grab(const char* window, const char* out) {
    long id = 0;
    if (!parseInt(window, id) || id <= 0) return usage();
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "dusk_grab: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(onXError);
    XWindowAttributes attrs;
    XImage* image = nullptr;
    if (XGetWindowAttributes(dpy, Window(id), &attrs))
        image = XGetImage(dpy, Window(id), 0, 0, unsigned(attrs.width), unsigned(attrs.height), AllPlanes, ZPixmap);
    XSync(dpy, False);
    if (!image || xErrorCode) {
        std::fprintf(stderr, "dusk_grab: cannot read window %s (X error %d)\n", window, xErrorCode);
        if (image) XDestroyImage(image);
        XCloseDisplay(dpy);
        return 1;
    }
    const Channel r(attrs.visual->red_mask), g(attrs.visual->green_mask), b(attrs.visual->blue_mask);
    Picture p;
    p.width = image->width;
    p.height = image->height;
    p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned long v = XGetPixel(image, x, y);
            unsigned char* d = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
            d[0] = r.of(v);
            d[1] = g.of(v);
            d[2] = b.of(v);
        }
    XDestroyImage(image);
    XCloseDisplay(dpy);
    if (!writePpm(out, p)) {
        std::fprintf(stderr, "dusk_grab: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

// The WM_DELETE_WINDOW message of the window-manager protocols, which a
// window manager sends when its close button is pressed: the program's
// toolkit (GLUT, or Wine for a Windows program) then closes the window the
// way the program asked for.
int closeWindow(const char* window) {
    long id = 0;
    if (!parseInt(window, id) || id <= 0) return usage();
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "dusk_grab: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(onXError);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(id);
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, Window(id), False, NoEventMask, &event);
    XSync(dpy, False);
    const int error = xErrorCode;
    XCloseDisplay(dpy);
    if (error) {
        std::fprintf(stderr, "dusk_grab: cannot send to window %s (X error %d)\n", window, error);
        return 1;
    }
    return 0;
}

// WxH+X+Y, clipped to the picture; false when nothing is left.
bool parseArea(const char* text, const Picture& p, int& x0, int& y0, int& x1, int& y1) {
    int w = 0, h = 0, x = 0, y = 0, used = 0;
    if (std::sscanf(text, "%dx%d+%d+%d%n", &w, &h, &x, &y, &used) != 4 || text[used] != '\0' || w <= 0 || h <= 0)
        return false;
    x0 = x < 0 ? 0 : x;
    y0 = y < 0 ? 0 : y;
    x1 = x + w > p.width ? p.width : x + w;
    y1 = y + h > p.height ? p.height : y + h;
    return x0 < x1 && y0 < y1;
}

double grey(const unsigned char* px) { return (0.212656 * px[0] + 0.715158 * px[1] + 0.072186 * px[2]) / 255.0; }

double chroma(const unsigned char* px) {
    const int hi = px[0] > px[1] ? (px[0] > px[2] ? px[0] : px[2]) : (px[1] > px[2] ? px[1] : px[2]);
    const int lo = px[0] < px[1] ? (px[0] < px[2] ? px[0] : px[2]) : (px[1] < px[2] ? px[1] : px[2]);
    return (hi - lo) / 255.0;
}

int measure(const std::string& what, const char* file, const char* area) {
    Picture p;
    if (!readPpm(file, p)) return 1;
    int x0, y0, x1, y1;
    if (!parseArea(area, p, x0, y0, x1, y1)) {
        std::fprintf(stderr, "dusk_grab: %s is no area of the %dx%d picture\n", area, p.width, p.height);
        return 1;
    }
    double sum = 0, squares = 0, least = 1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double v = what == "chroma" ? chroma(p.at(x, y)) : grey(p.at(x, y));
            sum += v;
            squares += v * v;
            if (v < least) least = v;
        }
    const double n = double(x1 - x0) * double(y1 - y0);
    const double mean = sum / n;
    double value = mean;
    if (what == "min") value = least;
    if (what == "spread") value = n > 1 ? std::sqrt(std::fmax(0.0, (squares - n * mean * mean) / (n - 1))) : 0.0;
    std::printf("%.6g\n", value);
    return 0;
}

int differ(const char* a, const char* b) {
    Picture p, q;
    if (!readPpm(a, p) || !readPpm(b, q)) return 1;
    if (p.width != q.width || p.height != q.height) {
        std::fprintf(stderr, "dusk_grab: %s is %dx%d, %s is %dx%d\n", a, p.width, p.height, b, q.width, q.height);
        return 1;
    }
    size_t count = 0;
    for (size_t i = 0; i < p.rgb.size(); i += 3) count += std::memcmp(&p.rgb[i], &q.rgb[i], 3) != 0;
    std::printf("%zu\n", count);
    return 0;
}

int pixel(const char* file, const char* xs, const char* ys) {
    long x = 0, y = 0;
    if (!parseInt(xs, x) || !parseInt(ys, y)) return usage();
    Picture p;
    if (!readPpm(file, p)) return 1;
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) {
        std::fprintf(stderr, "dusk_grab: %ld,%ld lies outside the %dx%d picture\n", x, y, p.width, p.height);
        return 1;
    }
    const unsigned char* px = p.at(int(x), int(y));
    std::printf("%d,%d,%d\n", px[0], px[1], px[2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "grab" && argc == 4) return grab(argv[2], argv[3]);
    if (command == "close" && argc == 3) return closeWindow(argv[2]);
    if ((command == "mean" || command == "min" || command == "spread" || command == "chroma") && argc == 4)
        return measure(command, argv[2], argv[3]);
    if (command == "differ" && argc == 4) return differ(argv[2], argv[3]);
    if (command == "pixel" && argc == 5) return pixel(argv[2], argv[3], argv[4]);
    return usage();
}
