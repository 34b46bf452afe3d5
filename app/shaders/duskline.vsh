#version 110
// duskline, vertex stage: hands the fragment stage the eye-space normal, the
// directions to the light and to the eye, the surface's own coordinates and
// the position in the window.
//
// eyePos and lightPos are world positions. The camera looks from eyePos at
// the origin with z up, so its frame is rebuilt here to carry the light into
// eye space, where the teapot's turned vertices already are.

uniform vec3 eyePos;
uniform vec3 lightPos;

varying vec3 normal;
varying vec3 toLight;
varying vec3 toEye;
varying vec2 surfaceCoord;
varying vec3 clipPosition;  // x, y and w: the window position, divided per fragment

void main()
{
    vec4 position = gl_ModelViewMatrix * gl_Vertex;

    vec3 forward = -eyePos;
    vec3 side = cross(forward, vec3(0.0, 0.0, 1.0));
    vec3 lightEye;
    if (dot(side, side) > 1.0e-8) {
        forward = normalize(forward);
        side = normalize(side);
        vec3 up = cross(side, forward);
        vec3 d = lightPos - eyePos;
        lightEye = vec3(dot(side, d), dot(up, d), -dot(forward, d));
    } else {
        // No usable camera yet (the uniforms arrive with the first idle call):
        // light from above the viewer's right shoulder.
        lightEye = vec3(2.0, 2.0, 2.0);
    }

    normal = gl_NormalMatrix * gl_Normal;
    toLight = lightEye - position.xyz;
    toEye = -position.xyz;
    surfaceCoord = gl_MultiTexCoord0.xy;
    gl_FrontColor = gl_Color;
    gl_Position = ftransform();
    clipPosition = gl_Position.xyw;
}
