// The Save button's handler: checks the form, asks for the output name and
// shows what saving gave.
#pragma once

struct ConverterWindow;

void saveFile(ConverterWindow &w);
