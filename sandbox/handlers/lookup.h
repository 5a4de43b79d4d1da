// Finding the things a call names, and how answers show them. Each Need* refuses with the
// not-found code of its kind. Functions of the State; the caller holds the server's lock.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "sandbox/model/reply.h"
#include "sandbox/model/state.h"

namespace zorv::sandbox {

Result<json*> NeedShot(State& st, std::string_view id);
Result<json*> NeedScene(State& st, std::string_view id);
Result<json*> NeedCharacter(State& st, std::string_view id);
Result<json*> NeedSet(State& st, std::string_view id);
Result<json*> NeedThing(State& st, std::string_view id);
Result<Project*> NeedProject(State& st, std::string_view id);
Err NotFound(std::string_view id);
/// 409 "locked" when a lock that binds this tool covers the shot or scene.
Err CheckUnlocked(const State& st, std::string_view id);

/// "shot" for "shot_01H8N4": the part of an id before its underscore.
std::string PrefixOf(std::string_view id);
/// How a summary names a thing: "Shot 12", "Scene 3", "Jane", "The Long Night".
std::string Label(const json& thing);

/// A shot as answered: with what it inherits from its scene and its lock state.
json ShotOut(const State& st, const json& shot);
json SceneOut(const State& st, const json& scene);
json CharacterOut(const State& st, const json& ch);

}  // namespace zorv::sandbox
