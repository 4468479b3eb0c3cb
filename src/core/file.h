#pragma once

// Files owned by their readers, and whole-file reads (shader sources, OBJ models).

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

// Closes a file when its owner goes, on every path out of a reader.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// The asset pack: the paths of the game's files name it "assets/..."; it may lie elsewhere (an
// installed game's pack is in <prefix>/share/travik).
// Looks for the pack in this order: $TRAVIK_ASSETS, ./assets, then <the program's folder>/../
// share/NAME for each of shares in turn; a folder holds it when it has the maps' index. True
// when one did (it is then the pack's folder); false, with where it looked in tried, when none
// did (the folder stays "assets").
bool file_find_assets(std::initializer_list<const char*> shares, std::string* tried);
// The pack's folder as found ("assets" until then).
const std::string& file_assets_folder();
// path with a leading "assets/" standing for the pack's folder; path as it is otherwise.
std::string file_asset(const char* path);
// Opens a file of the asset pack (see file_asset).
file_ptr file_open_asset(const char* path, const char* mode);
// One of the user's folders as the desktop's rules give it: $variable when it is absolute,
// else ~/under_home; empty when neither is known.
std::string file_user_folder(const char* variable, const char* under_home);
// The game's folder in the user's data: $XDG_DATA_HOME/travik, else ~/.local/share/travik;
// empty when neither folder is known.
std::string file_user_data_folder();

// Reads the whole file at path (a path of the asset pack: see file_asset) into text; false, with
// text empty, when it cannot be opened. Reading to the end rather than trusting a seek keeps text
// the size of what was read.
bool file_read_text(const char* path, std::string* text);
