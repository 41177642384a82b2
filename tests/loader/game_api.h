// The interface between the test game library and its host: the host hands
// the library its imports and gets its exports back from GetGameAPI.
#pragma once

inline constexpr int GAME_API_VERSION = 3;

struct game_import {
    int api_version;
};

struct game_export {
    int api_version;
    int (*add)(int, int);
};

using get_game_api = game_export*(game_import*);
