// OpenGL extension access over GLX.
//
// extensionSupported(name) answers whether the context current on this thread
// offers the extension: first in the OpenGL extension string
// (glGetString(GL_EXTENSIONS), or glGetStringi on a context without it), then
// in the GLX extension string of the context's screen. No current context, a
// null name or no string answers false.
//
// getProcAddress(name) forwards to glXGetProcAddressARB. GLX answers non-null
// even for names it does not know, so a non-null pointer proves nothing: decide
// on extensionSupported (or the OpenGL version) before calling through it.
//
// extensionTokenFound is the whole-token search both steps use: the list is
// tokens separated by single spaces; an empty token (at the end, after a
// trailing, doubled or leading space) ends the search; a name that is only a
// prefix of a token does not match; the text is never read past its end.
//
// glVersion() is the current context's OpenGL version as major * 10 + minor
// (a 4.5 context answers 45); 0 without a context.
//
// offeredEntryPoint(extension, extName, coreVersion, coreName) is the rule
// every optional feature follows: extName's entry point when the context
// offers the extension, else coreName's when glVersion() is at least
// coreVersion, else null. The pointer is never the test.
//
// Callers cache the answers per process. Use from the OpenGL thread only.
#pragma once

using GenericProc = void (*)();

bool extensionSupported(const char* name);
GenericProc getProcAddress(const char* name);
bool extensionTokenFound(const char* name, const char* list);
int glVersion();
GenericProc offeredEntryPoint(const char* extension, const char* extName, int coreVersion, const char* coreName);
