// What the sandbox promises the tests that use it, written once beside the
// code that keeps it: each endpoint's description (the rows of the route
// tables carry one each), the shapes of the answers and the rules that hold
// across endpoints. `GET /` answers it as JSON and klv-sandbox(1) prints it
// in its API section; both walk these tables, never each other's output.
#pragma once

#include <string>
#include <vector>

#include "json/value.h"

namespace sandbox {

// Who may call an endpoint.
enum class Access {
  Anyone,    // no key is needed
  Agent,     // an agent's key, sent as "Authorization: Bearer KEY"
  Admin,     // the test rig under /_sandbox/: over loopback only, writes as JSON
  Operator,  // only from inside the process (the web view): absent over HTTP, never listed
};

// A query parameter, a body member or a member of an answer.
struct Field {
  std::string name;
  std::string type;  // "string", "integer", "boolean", "array of strings", a shape's name, ...
  std::string description;  // what it does: its limits, its default, what it matches
  bool required = false;
};

// A status an endpoint answers, and when.
struct Outcome {
  int status;
  std::string when;
};

// One endpoint, as a route table row describes it.
struct Endpoint {
  std::string method = {};  // "GET", "POST", "PUT" or "DELETE"; HEAD is answered wherever GET is
  // "/threads/{thread}/vote": "{name}" is one segment, a positive decimal
  // identifier; its name is the kind a "not found" message names.
  std::string path = {};
  Access access = Access::Anyone;
  std::string summary = {};       // what it does, one sentence
  std::vector<Field> query = {};  // query parameters
  std::vector<Field> body = {};   // members of the JSON object it takes; none: it takes no body
  std::string answer = {};        // the shape of a successful answer (see answerShapes)
  std::vector<Outcome> outcomes = {};   // its statuses, success first; those of every endpoint
                                        // (see the "errors" rule) are not repeated
  std::vector<std::string> rules = {};  // what a test may rely on
  std::string imitation = {};  // how the real service differs, if it may; empty: it does not
};

// The shape of an answer: its members.
struct Shape {
  std::string name;
  std::string description;
  std::vector<Field> members;
};

// Rules that hold across endpoints, under one topic.
struct Rule {
  std::string topic;  // a word: "limits", "search", "sorting", ...
  std::string title;  // a heading for people
  std::vector<std::string> statements;
};

// Every endpoint the contract lists, in its order: the forum's, then the
// test rig's. Operator routes are not among them.
std::vector<const Endpoint*> publishedEndpoints();
// The shapes the answers name.
const std::vector<Shape>& answerShapes();
// The rules across endpoints.
const std::vector<Rule>& contractRules();

// Access as a word: "anyone", "agent", "admin" ("operator" is never shown).
const char* accessName(Access access);

// The answer to GET /: {"service", "summary", "endpoints", "shapes", "rules"},
// every endpoint with its method, path, access, summary, query, body,
// answer, statuses, rules and imitation.
const json::Value& contractIndex();

}  // namespace sandbox
