// The binding toolkit: include this in every extension module of the kit.
//
//   function.hpp  native functions from declaration tables; bodies name their parameters
//   classes.hpp   classes built by calling their metaclass; enums; raising
//   collected.hpp garbage collection for a pybind11 class whose value holds Python objects
//   class_registry.hpp  the classes a module created, by name, for super() of their constructors
//   attribute_write.hpp  object.__setattr__/__delattr__ for a kit's own, refusing a class object
//   app_text.hpp  an app's text as native readers take it, lone surrogates as ordinary characters
//   buffer.hpp    the buffer an object exports, held for a body's reading
//   capi.hpp      checked C-API calls (isinstance, truth, comparison, membership, dict lookup), type
//                 dicts and MRO lookup on every interpreter
//   names.hpp     interned attribute and item access; getattr/hasattr as the builtins do them
//   gc_paused.hpp the cyclic collector paused while a body builds many containers
//   gil.hpp       releasing and retaking the GIL around blocking work
//   globals.hpp   a module's globals read when a call runs
//   ops.hpp       obj[key], len, str and the raise statement's forms
//   native.hpp    pybind11 classes with the kit's own calls in front
//   own.hpp       direct calls of the kit's own operations while no override exists
//   recursion.hpp one level of the interpreter's recursion limit for a walk into app values
//   runtime.hpp   warnings, logging, app callbacks
//   text.hpp      texts of values for error messages, named as given
//   with_statement.hpp  `with manager as value: body(value)` with the interpreter's exit protocol
#pragma once

#include "kt/attribute_write.hpp"
#include "kt/buffer.hpp"
#include "kt/capi.hpp"
#include "kt/class_registry.hpp"
#include "kt/classes.hpp"
#include "kt/function.hpp"
#include "kt/gc_paused.hpp"
#include "kt/gil.hpp"
#include "kt/globals.hpp"
#include "kt/names.hpp"
#include "kt/native.hpp"
#include "kt/ops.hpp"
#include "kt/own.hpp"
#include "kt/recursion.hpp"
#include "kt/runtime.hpp"
#include "kt/text.hpp"
#include "kt/with_statement.hpp"
