#version 110
// duskline, fragment stage: the teapot drawn in pencil on the sheet of paper.
//
// The light gives a tone; the tone picks hatching strokes from cetTex (paper,
// then sparse strokes, thicker and denser ones, cross-hatching, and that
// doubled in the deepest shadow). The hatching is laid over the window like a
// hand's strokes, stretching with it as the paper does, wobbles a little with randomTex and shifts a few times a
// second with time. Graphite catches on the paper's tooth; the outline
// darkens towards the silhouette.

uniform sampler2D mainTex;    // the surface's colours, read for their brightness
uniform sampler2D randomTex;  // red: white noise; green, blue: smooth noise
uniform sampler2D cetTex;     // hatching levels: red light, green medium, blue crossed
uniform sampler2D paperTex;   // the sheet, as the background shows it
uniform float time;

varying vec3 normal;
varying vec3 toLight;
varying vec3 toEye;
varying vec2 surfaceCoord;
varying vec3 clipPosition;

const vec3 graphite = vec3(0.17, 0.17, 0.19);

void main()
{
    // Where on the sheet: 0..1 across the window, in the 512 by 512 units
    // that the paper background is drawn in.
    vec2 window = clipPosition.xy / clipPosition.z * 0.5 + 0.5;
    vec2 screen = window * 512.0;

    // The hand is never quite steady: a new tremor four times a second.
    float stroke = floor(time * 4.0);
    vec2 shift = fract(vec2(0.3183, 0.6180) * stroke);
    vec4 speckle = texture2D(randomTex, screen / 256.0 + shift);
    vec2 tremor = texture2D(randomTex, screen / 768.0 + shift.yx).gb - 0.5;

    vec3 n = normalize(normal);
    vec3 l = normalize(toLight);
    vec3 v = normalize(toEye);
    if (dot(n, v) < 0.0)
        n = -n;  // an inside surface seen through an opening

    float diffuse = max(dot(n, l), 0.0);
    float shine = pow(max(dot(n, normalize(l + v)), 0.0), 30.0);
    float surface = dot(texture2D(mainTex, surfaceCoord).rgb, vec3(0.30, 0.59, 0.11));

    float brightness = 0.74 * diffuse + 0.6 * shine + 0.35 * (surface - 0.4) - 0.08;
    float tone = clamp(1.0 - brightness + 0.10 * (speckle.r - 0.5), 0.0, 1.0);

    vec3 hatch = texture2D(cetTex, (screen + 2.5 * tremor) / 512.0).rgb;
    float level = tone * 4.0;
    float shade;
    if (level < 1.0)
        shade = mix(1.0, hatch.r, level);
    else if (level < 2.0)
        shade = mix(hatch.r, hatch.g, level - 1.0);
    else if (level < 3.0)
        shade = mix(hatch.g, hatch.b, level - 2.0);
    else
        shade = mix(hatch.b, hatch.b * hatch.b, level - 3.0);

    // The outline: darker as the surface turns away from the eye.
    float facing = abs(dot(n, v)) + 0.12 * (speckle.g - 0.5);
    float outline = 1.0 - smoothstep(0.18, 0.34, facing);
    shade *= 1.0 - 0.95 * outline;

    vec3 paper = texture2D(paperTex, screen / 511.0).rgb;
    float tooth = clamp((dot(paper, vec3(0.3333)) - 0.86) * 9.0, 0.0, 1.0);
    float ink = (1.0 - shade) * (0.72 + 0.28 * tooth);
    gl_FragColor = vec4(mix(paper, graphite, ink), 1.0);
}
