// The Save command: checks the form, completes the header and writes the converted log.
#pragma once

struct ConverterWindow;

void saveFile(ConverterWindow &w);
