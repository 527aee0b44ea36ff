#pragma once

// The generated XML is windows-1250, and the XML library converts it through ICU: its writer
// asks ICU about every character separately (whether it can be written, then each tag
// character on its own), which costs more than building the document. This registers with the
// library a transcoder for "windows-1250" that answers from tables read out of that same ICU
// converter and hands everything the tables do not cover (characters outside the Basic
// Multilingual Plane, surrogates, unmapped bytes and characters to be replaced) to an ICU
// transcoder, from then on for good, so every byte and every answer stays ICU's.
//
// Call after XMLPlatformUtils::Initialize; the registration ends with XMLPlatformUtils::Terminate.
// When ICU cannot give the tables, nothing is registered and ICU does all the work as before.
void RegisterWindows1250Transcoder();
