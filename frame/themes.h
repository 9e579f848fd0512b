#pragma once
// The suite's twelve colour themes: lookup by name and the listing shown for --theme.
#include <cstdio>
#include <string_view>

#include "toolkit/render/theme.h"

constexpr int theme_count = 12;

// Table order is the listing order and the search order.
extern const Theme theme_table[theme_count];

// Exact, case-sensitive match on the name; null when there is none.
const Theme* find_theme(std::string_view name);

// The header line and one line per theme: name, description, dark or light.
void list_themes(FILE* out);
