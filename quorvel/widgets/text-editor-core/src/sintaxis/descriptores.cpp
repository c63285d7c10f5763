/*
 * Holds word lists and lexical rules for many languages, as constant data with no functions. The
 * anonymous namespace keeps the raw lists: `_kw` for keywords, `_ty` for types, `_co` for
 * constants and `_lc` for line comment starts. Below it, each SyntaxDescriptor joins one
 * language's lists with its block comment pair, quote characters, extra identifier characters and
 * flags. A descriptor names just the fields it sets, and the rest take their defaults. To add a
 * word, edit its list; to add a language, write the lists first, because a descriptor can refer
 * only to arrays declared above it.
 */
#include "quorvel_widget_text_editor_core/sintaxis/descriptor.hpp"

namespace quorvel_widget_text_editor_core::sintaxis {
namespace {
using W = std::string_view;

// `self` (a value) and `Self` (a type) are two different Rust keywords, so both spellings are
// listed. The array size is deduced from the list, so a new word needs no count elsewhere, and
// static storage keeps the strings alive for the whole program.
constexpr W RUST_kw[] = {"as",     "async", "await",  "break",  "const",      "continue", "crate", "dyn",
                         "else",   "enum",  "extern", "fn",     "for",        "if",       "impl",  "in",
                         "let",    "loop",  "match",  "mod",    "move",       "mut",      "pub",   "ref",
                         "return", "self",  "Self",   "static", "struct",     "super",    "trait", "type",
                         "unsafe", "use",   "where",  "while",  "macro_rules"};
// Primitive types share this list with common library types such as `Vec` and `HashMap`. Names
// defined by the user cannot be enumerated; for those RUST sets capitalized_types.
constexpr W RUST_ty[] = {"bool",    "char",    "str",      "u8",      "u16",    "u32",  "u64",   "u128",
                         "usize",   "i8",      "i16",      "i32",     "i64",    "i128", "isize", "f32",
                         "f64",     "String",  "Vec",      "Option",  "Result", "Box",  "Rc",    "Arc",
                         "HashMap", "HashSet", "BTreeMap", "RefCell", "Cell"};
// `None`, `Some`, `Ok` and `Err` are enum variants, not types. They need listing by name because
// their capital initial looks the same as that of a type name.
constexpr W RUST_co[] = {"true", "false", "None", "Some", "Ok", "Err"};
constexpr W RUST_lc[] = {"//"};
// `match` is a keyword only at the start of a match statement and an ordinary name elsewhere. A
// flat list carries no such context, so a variable called `match` is the same entry.
constexpr W PYTHON_kw[] = {"and",      "as",       "assert", "async", "await",  "break",  "class",
                           "continue", "def",      "del",    "elif",  "else",   "except", "finally",
                           "for",      "from",     "global", "if",    "import", "in",     "is",
                           "lambda",   "nonlocal", "not",    "or",    "pass",   "raise",  "return",
                           "try",      "while",    "with",   "yield", "match"};
constexpr W PYTHON_ty[] = {"int", "float", "str", "bool", "list", "dict", "set", "tuple", "bytes", "object"};
constexpr W PYTHON_co[] = {"True", "False", "None", "NotImplemented", "Ellipsis"};
constexpr W PYTHON_lc[] = {"#"};
// RON writes Rust values, so optional fields appear as `None` or `Some(...)`; there are no
// statements and hence no keyword list.
constexpr W RON_co[] = {"true", "false", "None", "Some"};
constexpr W RON_lc[] = {"//"};
constexpr W JSON_co[] = {"true", "false", "null"};
// Strict JSON has no comments; this marker and the block pair in JSON serve the dialect that
// allows them.
constexpr W JSON_lc[] = {"//"};
// JavaScript and TypeScript share this list: `interface`, `implements`, `readonly` and `type` have
// their meaning in TypeScript, while `function` and `typeof` belong to both.
constexpr W JS_kw[] = {"as",     "async",      "await",    "break",     "case",       "catch",     "class",
                       "const",  "continue",   "debugger", "default",   "delete",     "do",        "else",
                       "enum",   "export",     "extends",  "finally",   "for",        "function",  "from",
                       "if",     "implements", "import",   "in",        "instanceof", "interface", "let",
                       "new",    "of",         "private",  "protected", "public",     "readonly",  "return",
                       "static", "super",      "switch",   "this",      "throw",      "try",       "type",
                       "typeof", "var",        "void",     "while",     "yield"};
constexpr W JS_ty[] = {"any",    "bigint", "boolean", "never", "number",  "object",
                       "string", "symbol", "unknown", "Array", "Promise", "Map",
                       "Set",    "Date",   "RegExp",  "JSON",  "Math"};
constexpr W JS_co[] = {"true", "false", "null", "undefined", "NaN", "Infinity"};
constexpr W JS_lc[] = {"//"};
// All 25 Go keywords are here. Predeclared names such as `int`, `nil` and `iota` are not keywords
// in Go, so they go in the two lists below.
constexpr W GO_kw[] = {"break",  "case",        "chan", "const",   "continue", "default", "defer",
                       "else",   "fallthrough", "for",  "func",    "go",       "goto",    "if",
                       "import", "interface",   "map",  "package", "range",    "return",  "select",
                       "struct", "switch",      "type", "var"};
constexpr W GO_ty[] = {"bool", "byte",  "complex64", "complex128", "error",  "float32", "float64",
                       "int",  "int8",  "int16",     "int32",      "int64",  "rune",    "string",
                       "uint", "uint8", "uint16",    "uint32",     "uint64", "uintptr"};
constexpr W GO_co[] = {"true", "false", "nil", "iota"};
constexpr W GO_lc[] = {"//"};
// C and C++ words are mixed, as no descriptor in these tables is for C++ alone. A C variable named
// `class` or `new` therefore coincides with a keyword entry.
constexpr W C_kw[] = {
    "auto",    "break",    "case",      "catch",  "class",    "const",    "constexpr", "continue", "default",
    "delete",  "do",       "else",      "enum",   "explicit", "extern",   "for",       "friend",   "goto",
    "if",      "inline",   "namespace", "new",    "operator", "private",  "protected", "public",   "register",
    "return",  "sizeof",   "static",    "struct", "switch",   "template", "this",      "throw",    "try",
    "typedef", "typename", "union",     "using",  "virtual",  "volatile", "while"};
constexpr W C_ty[] = {"bool",    "char",    "double",   "float",    "int",      "long",    "short",
                      "signed",  "size_t",  "unsigned", "void",     "wchar_t",  "int8_t",  "int16_t",
                      "int32_t", "int64_t", "uint8_t",  "uint16_t", "uint32_t", "uint64_t"};
constexpr W C_co[] = {"true", "false", "NULL", "nullptr"};
constexpr W C_lc[] = {"//"};
// Java and Kotlin share the list: `synchronized` and `throws` come from Java, `fun`, `val`,
// `when`, `companion` and `suspend` from Kotlin.
constexpr W JAVA_kw[] = {
    "abstract",  "as",       "break",   "case",         "catch",      "class",  "companion", "const",
    "continue",  "data",     "default", "do",           "else",       "enum",   "extends",   "final",
    "finally",   "for",      "fun",     "if",           "implements", "import", "in",        "instanceof",
    "interface", "internal", "is",      "lateinit",     "native",     "new",    "object",    "open",
    "override",  "package",  "private", "protected",    "public",     "return", "sealed",    "static",
    "super",     "suspend",  "switch",  "synchronized", "this",       "throw",  "throws",    "try",
    "val",       "var",      "when",    "while"};
// Lower-case entries are the Java primitives and `void`. `Int`, `Unit` and `Any` are Kotlin's, and
// `Byte` or `String` serve both languages.
constexpr W JAVA_ty[] = {"boolean", "byte",    "char", "double", "float",  "int",   "long", "short",
                         "void",    "Boolean", "Byte", "Char",   "Double", "Float", "Int",  "Long",
                         "Short",   "String",  "Unit", "Any",    "List",   "Map",   "Set"};
constexpr W JAVA_co[] = {"true", "false", "null", "this", "it"};
constexpr W JAVA_lc[] = {"//"};
// `defined?` ends in a question mark, so it can be read as one word only because RUBY adds `?` to
// the identifier characters. `require` and `require_relative` are method calls, not reserved
// words.
constexpr W RUBY_kw[] = {"alias",
                         "and",
                         "begin",
                         "break",
                         "case",
                         "class",
                         "def",
                         "defined?",
                         "do",
                         "else",
                         "elsif",
                         "end",
                         "ensure",
                         "for",
                         "if",
                         "in",
                         "module",
                         "next",
                         "not",
                         "or",
                         "redo",
                         "require",
                         "require_relative",
                         "rescue",
                         "retry",
                         "return",
                         "self",
                         "super",
                         "then",
                         "unless",
                         "until",
                         "when",
                         "while",
                         "yield"};
constexpr W RUBY_ty[] = {"Array", "Hash", "String", "Symbol", "Integer", "Float", "Struct", "Range"};
constexpr W RUBY_co[] = {"true", "false", "nil", "__FILE__"};
constexpr W RUBY_lc[] = {"#"};
constexpr W PHP_kw[] = {"abstract",   "and",        "as",        "break",        "case",     "catch",
                        "class",      "clone",      "const",     "continue",     "declare",  "default",
                        "do",         "echo",       "else",      "elseif",       "empty",    "enddeclare",
                        "endfor",     "endforeach", "endif",     "endswitch",    "endwhile", "extends",
                        "final",      "finally",    "fn",        "for",          "foreach",  "function",
                        "global",     "goto",       "if",        "implements",   "include",  "include_once",
                        "instanceof", "insteadof",  "interface", "isset",        "list",     "match",
                        "namespace",  "new",        "or",        "print",        "private",  "protected",
                        "public",     "readonly",   "require",   "require_once", "return",   "static"};
constexpr W PHP_ty[] = {"array",    "bool",  "callable", "float",  "int",
                        "iterable", "mixed", "object",   "string", "void"};
// PHP accepts the boolean and null literals in either case. Both usual spellings are listed
// because the PHP descriptor does not set ignore_case.
constexpr W PHP_co[] = {"true", "false", "null", "TRUE", "FALSE", "NULL", "__CLASS__"};
constexpr W PHP_lc[] = {"//", "#"};
constexpr W SWIFT_kw[] = {
    "associatedtype", "break",    "case",     "catch",     "class",    "continue",  "default",
    "defer",          "deinit",   "do",       "else",      "enum",     "extension", "fallthrough",
    "fileprivate",    "for",      "func",     "guard",     "if",       "import",    "in",
    "init",           "inout",    "internal", "is",        "let",      "open",      "operator",
    "private",        "protocol", "public",   "repeat",    "rethrows", "return",    "self",
    "Self",           "static",   "struct",   "subscript", "super",    "switch",    "throw",
    "throws",         "try",      "typealias"};
constexpr W SWIFT_ty[] = {"Int",   "Double",     "Float", "String",   "Bool", "Character",
                          "Array", "Dictionary", "Set",   "Optional", "Any"};
constexpr W SWIFT_co[] = {"true", "false", "nil"};
constexpr W SWIFT_lc[] = {"//"};
constexpr W LUA_kw[] = {"and", "break", "do",  "else", "elseif", "end",    "for",  "function", "goto", "if",
                        "in",  "local", "not", "or",   "repeat", "return", "then", "until",    "while"};
// These are standard library tables of Lua, not types: code reaches their functions as
// `string.format` or `math.floor`. Lua has no type declarations that could fill the slot.
constexpr W LUA_ty[] = {"string", "table", "math", "io", "os", "coroutine", "utf8"};
constexpr W LUA_co[] = {"true", "false", "nil", "_G"};
// `--` is also the start of the block opener `--[[`. The longer marker has to be tried first, or a
// block comment would end at its first line break.
constexpr W LUA_lc[] = {"--"};
constexpr W ZIG_kw[] = {"addrspace", "align",  "allowzero", "and",      "anyframe", "anytype",  "asm",
                        "async",     "await",  "break",     "callconv", "catch",    "comptime", "const",
                        "continue",  "defer",  "else",      "enum",     "errdefer", "error",    "export",
                        "extern",    "fn",     "for",       "if",       "inline",   "noalias",  "nosuspend",
                        "or",        "orelse", "packed",    "pub",      "resume"};
constexpr W ZIG_ty[] = {"bool", "void", "type", "anyerror", "anyopaque", "noreturn", "u8",
                        "u16",  "u32",  "u64",  "u128",     "usize",     "i8",       "i16",
                        "i32",  "i64",  "i128", "isize",    "f16",       "f32",      "f64"};
constexpr W ZIG_co[] = {"true", "false", "null", "undefined"};
constexpr W ZIG_lc[] = {"//"};
constexpr W HASKELL_kw[] = {"case",   "class",   "data",     "default", "deriving", "do",
                            "else",   "foreign", "if",       "import",  "in",       "infix",
                            "infixl", "infixr",  "instance", "let",     "module",   "newtype",
                            "of",     "then",    "type",     "where"};
constexpr W HASKELL_ty[] = {"Int",  "Integer", "Float", "Double", "Bool",
                            "Char", "String",  "Maybe", "Either", "IO"};
// These are data constructors. They start with a capital like type names, so only the list can
// tell `Just` from `Maybe`.
constexpr W HASKELL_co[] = {"True", "False", "Nothing", "Just"};
constexpr W HASKELL_lc[] = {"--"};
constexpr W SHELL_kw[] = {"case",   "do",       "done",   "elif",     "else", "esac",  "exit",
                          "export", "fi",       "for",    "function", "if",   "in",    "local",
                          "read",   "readonly", "return", "select",   "set",  "shift", "source",
                          "then",   "trap",     "unset",  "until",    "while"};
// Shell has no types, so the slot holds the names of frequent commands and gives them a class of
// their own, apart from keywords.
constexpr W SHELL_ty[] = {"awk",  "cat",  "cd",   "chmod", "cp",    "curl", "cut",    "echo",
                          "find", "grep", "head", "ls",    "mkdir", "mv",   "printf", "rm",
                          "sed",  "sort", "tail", "test",  "tr",    "uniq", "wc",     "xargs"};
constexpr W SHELL_co[] = {"true", "false"};
constexpr W SHELL_lc[] = {"#"};
// Words are stored in lower case and the descriptor sets ignore_case, so `SELECT`, `Select` and
// `select` count as the same word.
constexpr W SQL_kw[] = {
    "add",      "all",      "alter",  "and",        "as",     "asc",     "begin",       "between",
    "by",       "case",     "commit", "constraint", "create", "cross",   "delete",      "desc",
    "distinct", "drop",     "else",   "end",        "exists", "foreign", "from",        "full",
    "group",    "having",   "if",     "in",         "index",  "inner",   "insert",      "into",
    "is",       "join",     "key",    "left",       "like",   "limit",   "not",         "null",
    "offset",   "on",       "or",     "order",      "outer",  "primary", "references",  "returning",
    "right",    "rollback", "select", "set",        "table",  "then",    "transaction", "union",
    "unique",   "update",   "using",  "values",     "view",   "when",    "where",       "with"};
constexpr W SQL_ty[] = {"bigint",   "blob", "boolean", "bytea",     "char",  "date",    "decimal", "double",
                        "float",    "int",  "integer", "json",      "jsonb", "numeric", "real",    "serial",
                        "smallint", "text", "time",    "timestamp", "uuid",  "varchar"};
constexpr W SQL_co[] = {"true", "false", "null"};
constexpr W SQL_lc[] = {"--"};
constexpr W RHAI_kw[] = {"let",    "const", "fn",    "if",    "else",   "switch",   "do",
                         "while",  "loop",  "until", "for",   "in",     "continue", "break",
                         "return", "throw", "try",   "catch", "import", "export",   "as"};
constexpr W RHAI_ty[] = {"int", "float", "bool", "char", "string", "array", "map", "timestamp"};
constexpr W RHAI_co[] = {"true", "false"};
constexpr W RHAI_lc[] = {"//"};
constexpr W CSHARP_kw[] = {
    "abstract", "as",       "base",      "break",    "case",       "catch",     "checked",   "class",
    "const",    "continue", "default",   "delegate", "do",         "else",      "enum",      "event",
    "explicit", "extern",   "finally",   "fixed",    "for",        "foreach",   "goto",      "if",
    "implicit", "in",       "interface", "internal", "is",         "lock",      "namespace", "new",
    "operator", "out",      "override",  "params",   "private",    "protected", "public",    "readonly",
    "ref",      "return",   "sealed",    "sizeof",   "stackalloc", "static",    "struct",    "switch",
    "this",     "throw",    "try",       "typeof",   "unchecked",  "unsafe",    "using",     "virtual",
    "volatile", "while",    "async",     "await",    "var",        "yield",     "get",       "set",
    "record",   "init"};
constexpr W CSHARP_ty[] = {"bool", "byte",  "char",   "decimal", "double",  "float",
                           "int",  "long",  "object", "sbyte",   "short",   "string",
                           "uint", "ulong", "ushort", "void",    "dynamic", "nint"};
constexpr W CSHARP_co[] = {"true", "false", "null", "default"};
constexpr W CSHARP_lc[] = {"//"};
constexpr W SCALA_kw[] = {"abstract", "case",     "catch",    "class",   "def",       "do",     "else",
                          "enum",     "export",   "extends",  "final",   "finally",   "for",    "forSome",
                          "given",    "if",       "implicit", "import",  "lazy",      "match",  "new",
                          "object",   "override", "package",  "private", "protected", "return", "sealed",
                          "super",    "then",     "this",     "throw",   "trait",     "try",    "type",
                          "using",    "val",      "var",      "while",   "with",      "yield"};
constexpr W SCALA_ty[] = {"Int",  "Long",   "Short", "Byte",   "Float",  "Double",  "Boolean",
                          "Char", "String", "Unit",  "Any",    "AnyRef", "Nothing", "List",
                          "Seq",  "Map",    "Set",   "Option", "Vector", "Array"};
constexpr W SCALA_co[] = {"true", "false", "null", "None", "Some", "Nil"};
constexpr W SCALA_lc[] = {"//"};
constexpr W DART_kw[] = {
    "abstract", "as",       "assert",    "async",    "await",     "base",      "break",    "case",
    "catch",    "class",    "const",     "continue", "covariant", "default",   "deferred", "do",
    "dynamic",  "else",     "enum",      "export",   "extends",   "extension", "external", "factory",
    "final",    "finally",  "for",       "function", "get",       "hide",      "if",       "implements",
    "import",   "in",       "interface", "is",       "late",      "library",   "mixin",    "new",
    "on",       "operator", "part",      "required", "rethrow",   "return",    "sealed",   "set",
    "show",     "static",   "super",     "switch",   "sync",      "this",      "throw",    "try",
    "typedef",  "var",      "void",      "when"};
constexpr W DART_ty[] = {"int",      "double", "num",    "bool",   "String", "List",  "Map",     "Set",
                         "Iterable", "Future", "Stream", "Object", "Null",   "Never", "Function"};
constexpr W DART_co[] = {"true", "false", "null"};
constexpr W DART_lc[] = {"//"};
constexpr W NIM_kw[] = {
    "addr",    "and",    "as",       "asm",       "bind",    "block",     "break",    "case",   "cast",
    "concept", "const",  "continue", "converter", "defer",   "discard",   "distinct", "div",    "do",
    "elif",    "else",   "end",      "enum",      "except",  "export",    "finally",  "for",    "from",
    "func",    "if",     "import",   "in",        "include", "interface", "is",       "isnot",  "iterator",
    "let",     "macro",  "method",   "mixin",     "mod",     "nil",       "not",      "notin",  "object",
    "of",      "or",     "out",      "proc",      "ptr",     "raise",     "ref",      "return", "shl",
    "shr",     "static", "template", "try",       "tuple",   "type",      "using",    "var",    "when",
    "while",   "xor"};
constexpr W NIM_ty[] = {"int",    "int8",   "int16",   "int32", "int64",   "uint",    "uint8",
                        "uint16", "uint32", "uint64",  "float", "float32", "float64", "bool",
                        "char",   "string", "cstring", "seq",   "array",   "set",     "openArray"};
constexpr W NIM_co[] = {"true", "false", "nil", "inf"};
// `#` also begins the block opener `#[`, which must be tried before this marker, as with `--[[` in
// Lua.
constexpr W NIM_lc[] = {"#"};
// `def`, `defmodule`, `if` and `unless` are macros in Elixir and not reserved words, while `do`,
// `end` and `fn` are reserved. Both kinds read as keywords, so they share the list.
constexpr W ELIXIR_kw[] = {
    "after",        "alias",    "and",       "case",      "catch",       "cond",    "def",         "defp",
    "defmodule",    "defmacro", "defmacrop", "defstruct", "defprotocol", "defimpl", "defdelegate", "defguard",
    "defexception", "do",       "else",      "end",       "fn",          "for",     "if",          "import",
    "in",           "not",      "or",        "quote",     "raise",       "receive", "require",     "rescue",
    "try",          "unless",   "unquote",   "use",       "when"};
constexpr W ELIXIR_ty[] = {"Atom", "Enum",   "Integer", "Float",   "List",
                           "Map",  "String", "Tuple",   "Keyword", "Kernel"};
constexpr W ELIXIR_co[] = {"true", "false", "nil"};
constexpr W ELIXIR_lc[] = {"#"};
constexpr W ERLANG_kw[] = {"after", "and",  "andalso", "band",   "begin",   "bnot", "bor", "bsl",  "bsr",
                           "bxor",  "case", "catch",   "cond",   "div",     "end",  "fun", "if",   "let",
                           "not",   "of",   "or",      "orelse", "receive", "rem",  "try", "when", "xor"};
constexpr W ERLANG_ty[] = {"integer", "float",   "atom", "list",      "tuple",
                           "binary",  "boolean", "pid",  "reference", "map"};
// Each entry is a plain atom: Erlang has no separate boolean literals, and `ok` and `error` are
// the customary tags of a result.
constexpr W ERLANG_co[] = {"true", "false", "undefined", "ok", "error"};
constexpr W ERLANG_lc[] = {"%"};
// Many entries contain `-`, `!` or `>`. They are whole words only with the extra identifier
// characters in CLOJURE: without `-`, `if-let` would split into `if` and `let`, both of which are
// also listed.
constexpr W CLOJURE_kw[] = {
    "def",      "defn",      "defn-", "defmacro", "defmulti", "defmethod", "defprotocol", "defrecord",
    "deftype",  "defstruct", "do",    "doseq",    "dotimes",  "fn",        "for",         "if",
    "if-let",   "if-not",    "let",   "letfn",    "loop",     "ns",        "quote",       "recur",
    "require",  "set!",      "throw", "try",      "catch",    "finally",   "var",         "when",
    "when-let", "when-not",  "while", "cond",     "condp",    "case",      "->",          "->>",
    "import",   "in-ns",     "reify", "binding"};
constexpr W CLOJURE_co[] = {"true", "false", "nil"};
constexpr W CLOJURE_lc[] = {";"};
constexpr W ERRE_kw[] = {"if",   "else",  "repeat", "while",   "function", "for",   "in",
                         "next", "break", "return", "library", "require",  "switch"};
constexpr W ERRE_ty[] = {"numeric", "character", "logical", "integer", "double",
                         "list",    "vector",    "matrix",  "factor"};
constexpr W ERRE_co[] = {"TRUE", "FALSE", "NULL", "NA", "NaN", "Inf", "NA_integer_", "NA_character_"};
constexpr W ERRE_lc[] = {"#"};
// `eq`, `ne`, `lt`, `gt`, `le`, `ge` and `cmp` compare strings, where `==` and `<` compare
// numbers. They are operators written as words, hence in the keyword list.
constexpr W PERL_kw[] = {"my",     "our",     "local", "sub",     "if",  "elsif",   "else",   "unless",
                         "while",  "until",   "for",   "foreach", "do",  "last",    "next",   "redo",
                         "return", "package", "use",   "require", "no",  "print",   "printf", "say",
                         "die",    "warn",    "eval",  "and",     "or",  "not",     "eq",     "ne",
                         "lt",     "gt",      "le",    "ge",      "cmp", "defined", "undef",  "wantarray"};
// Perl shows the kind of a variable by its sigil, so this slot holds names that `ref` returns for
// references to such values.
constexpr W PERL_ty[] = {"SCALAR", "ARRAY", "HASH", "CODE"};
constexpr W PERL_co[] = {"__FILE__", "__LINE__", "__PACKAGE__", "__DATA__", "__END__", "STDIN"};
constexpr W PERL_lc[] = {"#"};
constexpr W JULIA_kw[] = {"abstract", "baremodule", "begin",     "break",  "catch",  "const",   "continue",
                          "do",       "else",       "elseif",    "end",    "export", "finally", "for",
                          "function", "global",     "if",        "import", "let",    "local",   "macro",
                          "module",   "mutable",    "primitive", "quote",  "return", "struct",  "try",
                          "using",    "while",      "where"};
constexpr W JULIA_ty[] = {"Int",    "Int8",   "Int16",   "Int32",   "Int64",   "UInt", "UInt8",
                          "UInt16", "UInt32", "UInt64",  "Float32", "Float64", "Bool", "Char",
                          "String", "Any",    "Nothing", "Vector",  "Matrix",  "Dict"};
constexpr W JULIA_co[] = {"true", "false", "nothing", "missing", "Inf", "NaN"};
constexpr W JULIA_lc[] = {"#"};
constexpr W OCAML_kw[] = {"and",         "as",       "assert",  "begin", "class",     "constraint", "do",
                          "done",        "downto",   "else",    "end",   "exception", "external",   "for",
                          "fun",         "function", "functor", "if",    "in",        "include",    "inherit",
                          "initializer", "lazy",     "let",     "match", "method",    "module",     "mutable",
                          "new",         "nonrec",   "object",  "of",    "open",      "or",         "private",
                          "rec",         "sig",      "struct",  "then",  "to",        "try",        "type",
                          "val",         "virtual",  "when",    "while"};
constexpr W OCAML_ty[] = {"int", "float", "bool", "char", "string", "unit", "list", "array", "option", "ref"};
constexpr W OCAML_co[] = {"true", "false", "None", "Some"};
// `let*` and `setq-local` need `*` and `-` as identifier characters, which ELISP adds; otherwise
// `let*` would be read as plain `let`.
constexpr W ELISP_kw[] = {"defun",
                          "defvar",
                          "defcustom",
                          "defconst",
                          "defmacro",
                          "defgroup",
                          "defface",
                          "lambda",
                          "let",
                          "let*",
                          "if",
                          "when",
                          "unless",
                          "cond",
                          "progn",
                          "prog1",
                          "while",
                          "dolist",
                          "dotimes",
                          "setq",
                          "setq-local",
                          "and",
                          "or",
                          "not",
                          "catch",
                          "throw",
                          "condition-case",
                          "unwind-protect",
                          "save-excursion",
                          "interactive",
                          "require",
                          "provide"};
constexpr W ELISP_co[] = {"t", "nil"};
constexpr W ELISP_lc[] = {";"};
constexpr W VIMSCRIPT_kw[] = {
    "if",       "else",        "elseif",   "endif",   "for",     "endfor",  "while",     "endwhile",
    "function", "endfunction", "return",   "let",     "unlet",   "call",    "execute",   "echo",
    "echom",    "set",         "setlocal", "map",     "nmap",    "vmap",    "imap",      "noremap",
    "nnoremap", "vnoremap",    "inoremap", "autocmd", "augroup", "command", "try",       "catch",
    "finally",  "endtry",      "throw",    "silent",  "normal",  "syntax",  "highlight", "source",
    "runtime",  "abort",       "range",    "finish",  "break",   "continue"};
constexpr W VIMSCRIPT_ty[] = {"string", "number", "list", "dict", "float", "funcref", "blob"};
// The `v:` scope is part of the name, so these entries rely on `:` being an identifier character
// in VIMSCRIPT.
constexpr W VIMSCRIPT_co[] = {"v:true", "v:false", "v:null"};
// A double quote starts a comment in legacy Vim script, and `#` does in Vim9 script. Because the
// quote is taken as a comment marker, VIMSCRIPT leaves it out of its string quotes.
constexpr W VIMSCRIPT_lc[] = {"\"", "#"};
// Machine instructions share the list with assembler directives such as `section`, `db`, `resb`
// and `times`. `movq`, `movl` and `movb` carry a size suffix, so each is an entry beside `mov`.
constexpr W ASM_kw[] = {
    "mov", "movq", "movl", "movb", "lea",   "push",    "pop",   "call",    "ret",    "jmp",    "je",
    "jne", "jz",   "jnz",  "jg",   "jl",    "jge",     "jle",   "cmp",     "test",   "add",    "sub",
    "mul", "imul", "div",  "idiv", "inc",   "dec",     "and",   "or",      "xor",    "not",    "shl",
    "shr", "sar",  "nop",  "hlt",  "int",   "syscall", "leave", "section", "global", "extern", "db",
    "dw",  "dd",   "dq",   "equ",  "times", "resb",    "align", "byte",    "word",   "dword",  "qword"};
// Assembly has no type names, so the slot holds registers. One register has several names by
// width: `rax`, `eax`, `ax` and `al` are 64, 32, 16 and 8 bits of the same register.
constexpr W ASM_ty[] = {"rax", "rbx", "rcx", "rdx", "rsi", "rdi",  "rsp",  "rbp",  "eax",
                        "ebx", "ecx", "edx", "esi", "edi", "esp",  "ebp",  "ax",   "bx",
                        "cx",  "dx",  "al",  "bl",  "cl",  "dl",   "r8",   "r9",   "r10",
                        "r11", "r12", "r13", "r14", "r15", "xmm0", "xmm1", "xmm2", "xmm3"};
constexpr W ASM_lc[] = {";", "#", "//"};
constexpr W POWERSHELL_kw[] = {"begin",        "break",   "catch",   "class",  "continue", "data", "do",
                               "dynamicparam", "else",    "elseif",  "end",    "enum",     "exit", "filter",
                               "finally",      "for",     "foreach", "from",   "function", "if",   "in",
                               "param",        "process", "return",  "switch", "throw",    "trap", "try",
                               "until",        "using",   "var",     "while"};
constexpr W POWERSHELL_ty[] = {"string", "int",  "bool", "array",    "hashtable", "object", "double",
                               "long",   "char", "byte", "datetime", "void",      "xml"};
// The `$` belongs to each entry. POWERSHELL lets a word start with `$`, which is what keeps
// `$true` in one piece; `$_` is the current pipeline object.
constexpr W POWERSHELL_co[] = {"$true", "$false", "$null", "$_", "$args", "$this"};
constexpr W POWERSHELL_lc[] = {"#"};
constexpr W BATCH_kw[] = {"echo",     "set",      "if",     "else",  "goto",  "call",    "exit",
                          "for",      "in",       "do",     "not",   "exist", "defined", "errorlevel",
                          "setlocal", "endlocal", "pushd",  "popd",  "shift", "start",   "cd",
                          "cls",      "pause",    "choice", "title", "type",  "copy"};
constexpr W BATCH_co[] = {"on", "off", "nul"};
// The space after `rem` is part of the marker. Without it a command such as `remove` would count
// as a comment. `::` is a label that cannot be jumped to, in common use as a comment.
constexpr W BATCH_lc[] = {"rem ", "::"};
// Directives such as `ifeq` and `define` are mixed with function names such as `patsubst` and
// `wildcard`, which occur inside `$(...)`. `filter-out` needs the `-` that MAKE adds to
// identifiers.
constexpr W MAKE_kw[] = {"include", "ifeq",    "ifneq",      "ifdef",    "ifndef",   "else",
                         "endif",   "define",  "endef",      "export",   "unexport", "override",
                         "vpath",   "private", "undefine",   "sinclude", "wildcard", "patsubst",
                         "subst",   "filter",  "filter-out", "foreach",  "shell",    "call",
                         "eval",    "origin",  "dir",        "notdir",   "basename", "suffix"};
constexpr W MAKE_lc[] = {"#"};
constexpr W CMAKE_kw[] = {"if",
                          "elseif",
                          "else",
                          "endif",
                          "foreach",
                          "endforeach",
                          "while",
                          "endwhile",
                          "function",
                          "endfunction",
                          "macro",
                          "endmacro",
                          "return",
                          "set",
                          "unset",
                          "option",
                          "project",
                          "add_executable",
                          "add_library",
                          "add_subdirectory",
                          "target_link_libraries",
                          "target_include_directories",
                          "target_compile_options",
                          "target_compile_definitions",
                          "find_package",
                          "include",
                          "install",
                          "message",
                          "list",
                          "string",
                          "file",
                          "configure_file",
                          "add_test",
                          "enable_testing",
                          "cmake_minimum_required"};
// CMake has no types in the usual sense. The first five are cache entry types, and `PUBLIC`,
// `PRIVATE` and `INTERFACE` set who inherits a target's settings.
constexpr W CMAKE_ty[] = {"STRING", "BOOL", "PATH", "FILEPATH", "INTERNAL", "PUBLIC", "PRIVATE", "INTERFACE"};
constexpr W CMAKE_co[] = {"ON", "OFF", "TRUE", "FALSE", "YES", "NO", "NOTFOUND"};
constexpr W CMAKE_lc[] = {"#"};
// `as` is not an instruction; it names a build stage in `FROM image AS name`. Instructions are
// usually written in capitals, which the lower-case entries cover through ignore_case.
constexpr W DOCKERFILE_kw[] = {"from",       "run",         "cmd",     "label", "maintainer",
                               "expose",     "env",         "add",     "copy",  "entrypoint",
                               "volume",     "user",        "workdir", "arg",   "onbuild",
                               "stopsignal", "healthcheck", "shell",   "as"};
constexpr W DOCKERFILE_lc[] = {"#"};
// `builtins`, `import`, `throw` and `abort` are predefined names and not reserved words. `or`
// gives the default of an attribute lookup, as in `a.b or c`.
constexpr W NIX_kw[] = {"let",  "in",     "with",   "rec", "inherit",  "if",    "then",
                        "else", "assert", "import", "or",  "builtins", "throw", "abort"};
constexpr W NIX_co[] = {"true", "false", "null"};
constexpr W NIX_lc[] = {"#"};
// Block types such as `resource` and `provider` stand next to meta-arguments such as `count` and
// `depends_on`. HCL itself reserves none of these block names; they come from Terraform.
constexpr W HCL_kw[] = {"resource",  "data",    "variable", "output", "locals",   "module", "provider",
                        "terraform", "for",     "in",       "if",     "for_each", "count",  "depends_on",
                        "lifecycle", "dynamic", "content",  "each",   "self"};
constexpr W HCL_ty[] = {"string", "number", "bool", "list", "map", "set", "object", "tuple", "any"};
constexpr W HCL_co[] = {"true", "false", "null"};
constexpr W HCL_lc[] = {"#", "//"};
constexpr W PROTO_kw[] = {"syntax",   "package", "import",     "option",   "message",  "enum",  "service",
                          "rpc",      "returns", "repeated",   "optional", "required", "oneof", "map",
                          "reserved", "extend",  "extensions", "stream",   "public",   "weak"};
// These are the 15 scalar types. The integer ones differ in encoding as well as range: `int32`,
// `sint32` and `sfixed32` hold the same values in different wire formats.
constexpr W PROTO_ty[] = {"double",   "float",    "int32",  "int64",   "uint32",
                          "uint64",   "sint32",   "sint64", "fixed32", "fixed64",
                          "sfixed32", "sfixed64", "bool",   "string",  "bytes"};
constexpr W PROTO_co[] = {"true", "false"};
constexpr W PROTO_lc[] = {"//"};
constexpr W GRAPHQL_kw[] = {"query",     "mutation",  "subscription", "fragment",  "on",     "type",
                            "interface", "union",     "enum",         "input",     "scalar", "schema",
                            "extend",    "directive", "implements",   "repeatable"};
constexpr W GRAPHQL_ty[] = {"Int", "Float", "String", "Boolean", "ID"};
constexpr W GRAPHQL_co[] = {"true", "false", "null"};
constexpr W GRAPHQL_lc[] = {"#"};
// Each entry keeps its backslash, written twice for the C++ escape, so the entry is `\section` and
// the plain word `section` in running text is a different word.
constexpr W TEX_kw[] = {"\\begin",          "\\end",        "\\documentclass",
                        "\\usepackage",     "\\section",    "\\subsection",
                        "\\subsubsection",  "\\chapter",    "\\part",
                        "\\paragraph",      "\\newcommand", "\\renewcommand",
                        "\\newenvironment", "\\label",      "\\ref",
                        "\\cite",           "\\item",       "\\textbf",
                        "\\textit",         "\\emph",       "\\includegraphics",
                        "\\input",          "\\include",    "\\caption",
                        "\\footnote",       "\\title",      "\\author",
                        "\\date",           "\\maketitle"};
constexpr W TEX_lc[] = {"%"};
constexpr W GROOVY_kw[] = {
    "abstract",  "as",     "assert",  "break",        "case",       "catch",     "class",   "const",
    "continue",  "def",    "default", "do",           "else",       "enum",      "extends", "final",
    "finally",   "for",    "goto",    "if",           "implements", "import",    "in",      "instanceof",
    "interface", "native", "new",     "package",      "private",    "protected", "public",  "return",
    "static",    "super",  "switch",  "synchronized", "this",       "throw",     "throws",  "trait",
    "transient", "try",    "var",     "void",         "volatile"};
constexpr W GROOVY_ty[] = {"boolean", "byte",   "char", "double", "float",   "int",     "long",      "short",
                           "String",  "Object", "List", "Map",    "Integer", "Closure", "BigDecimal"};
constexpr W GROOVY_co[] = {"true", "false", "null", "it"};
constexpr W GROOVY_lc[] = {"//"};
constexpr W CRYSTAL_kw[] = {"abstract",
                            "alias",
                            "annotation",
                            "as",
                            "asm",
                            "begin",
                            "break",
                            "case",
                            "class",
                            "def",
                            "do",
                            "else",
                            "elsif",
                            "end",
                            "ensure",
                            "enum",
                            "extend",
                            "for",
                            "fun",
                            "if",
                            "in",
                            "include",
                            "instance_sizeof",
                            "is_a?",
                            "lib",
                            "macro",
                            "module",
                            "next",
                            "of",
                            "out",
                            "pointerof",
                            "private",
                            "protected",
                            "require",
                            "rescue",
                            "return",
                            "select",
                            "self",
                            "sizeof",
                            "struct",
                            "super",
                            "then",
                            "type",
                            "typeof",
                            "uninitialized",
                            "union",
                            "unless",
                            "until",
                            "when",
                            "while",
                            "with"};
constexpr W CRYSTAL_ty[] = {"Int8",   "Int16",   "Int32",   "Int64",  "UInt8", "UInt16", "UInt32",
                            "UInt64", "Float32", "Float64", "String", "Char",  "Bool",   "Symbol",
                            "Array",  "Hash",    "Nil",     "Tuple",  "Proc"};
constexpr W CRYSTAL_co[] = {"true", "false", "nil"};
constexpr W CRYSTAL_lc[] = {"#"};
}  // namespace

// Designated initializers must follow the member order of SyntaxDescriptor, so keep this field
// order when adding one. `!` as an extra identifier character keeps macro calls such as `println!`
// in one word.
const SyntaxDescriptor RUST = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .keywords = RUST_kw,
    .types = RUST_ty,
    .constants = RUST_co,
    .line_comments = RUST_lc,
    .quotes = U"\"'",
    .ident_extra = U"!",
    .capitalized_types = true,
};

// Python has no block comment syntax, so that field is left out. Strings over several lines use
// tripled quotes of either kind, and `@` begins a decorator such as `@property`.
const SyntaxDescriptor PYTHON = {
    .keywords = PYTHON_kw,
    .types = PYTHON_ty,
    .constants = PYTHON_co,
    .line_comments = PYTHON_lc,
    .quotes = U"\"'",
    .decorator_prefixes = U"@",
    .triple_quotes = true,
};

// No keywords or types are given, since RON is pure data. capitalized_types is set because struct
// and variant names, as in `Point(x: 1)`, usually begin with a capital and depend on the user's
// program.
const SyntaxDescriptor RON = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .constants = RON_co,
    .line_comments = RON_lc,
    .quotes = U"\"'",
    .capitalized_types = true,
};

// Only the double quote delimits JSON strings; a single quote outside a string is not valid there,
// so it must not open one.
const SyntaxDescriptor JSON = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .constants = JSON_co,
    .line_comments = JSON_lc,
    .quotes = U"\"",
};

// The backtick delimits template literals, and `$` is a legal first character of a name, as in
// `$el`. `@` begins a decorator such as `@sealed`.
const SyntaxDescriptor JS = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .keywords = JS_kw,
    .types = JS_ty,
    .constants = JS_co,
    .line_comments = JS_lc,
    .quotes = U"\"'`",
    .ident_start_extra = U"$",
    .decorator_prefixes = U"@",
    .capitalized_types = true,
};

// Backticks delimit raw strings, which may span lines. capitalized_types is left out: a capital in
// Go marks an exported name, and that can be a function, such as `Println`, as well as a type.
const SyntaxDescriptor GO = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .keywords = GO_kw,
    .types = GO_ty,
    .constants = GO_co,
    .line_comments = GO_lc,
    .quotes = U"\"'`",
};

// The only descriptor here with hash_directives, for preprocessor lines such as `#include`. `#` is
// not a comment start in C, so it appears in no other field.
const SyntaxDescriptor C = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .keywords = C_kw,
    .types = C_ty,
    .constants = C_co,
    .line_comments = C_lc,
    .quotes = U"\"'",
    .hash_directives = true,
};

const SyntaxDescriptor JAVA = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .keywords = JAVA_kw,
    .types = JAVA_ty,
    .constants = JAVA_co,
    .line_comments = JAVA_lc,
    .quotes = U"\"'",
    .decorator_prefixes = U"@",
    .capitalized_types = true,
};

// `?` and `!` may end a Ruby method name, as in `empty?` and `save!`. `@` and `$` begin instance
// and global variables, so they are start characters and not characters found inside a word.
const SyntaxDescriptor RUBY = {
    .keywords = RUBY_kw,
    .types = RUBY_ty,
    .constants = RUBY_co,
    .line_comments = RUBY_lc,
    .quotes = U"\"'",
    .ident_extra = U"?!",
    .ident_start_extra = U"@$",
    .capitalized_types = true,
};

// Every PHP variable starts with `$`, so `$` is a start character and `$class` is a different word
// from the keyword `class`.
const SyntaxDescriptor PHP = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .keywords = PHP_kw,
    .types = PHP_ty,
    .constants = PHP_co,
    .line_comments = PHP_lc,
    .quotes = U"\"'",
    .ident_start_extra = U"$",
    .decorator_prefixes = U"@",
    .capitalized_types = true,
};

const SyntaxDescriptor SWIFT = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .keywords = SWIFT_kw,
    .types = SWIFT_ty,
    .constants = SWIFT_co,
    .line_comments = SWIFT_lc,
    .quotes = U"\"'",
    .decorator_prefixes = U"@",
    .capitalized_types = true,
};

const SyntaxDescriptor LUA = {
    .block_comment = std::pair<W, W>{"--[[", "]]"},
    .keywords = LUA_kw,
    .types = LUA_ty,
    .constants = LUA_co,
    .line_comments = LUA_lc,
    .quotes = U"\"'",
};

// block_comment is left out because Zig has line comments only. Zig convention capitalizes types
// and keeps ordinary functions in lower camel case, which suits capitalized_types.
const SyntaxDescriptor ZIG = {
    .keywords = ZIG_kw,
    .types = ZIG_ty,
    .constants = ZIG_co,
    .line_comments = ZIG_lc,
    .quotes = U"\"'",
    .capitalized_types = true,
};

// The single quote has two roles: it delimits a character such as `'a'`, and it may be part of a
// name such as `foldl'`. That is why it is in both quotes and ident_extra.
const SyntaxDescriptor HASKELL = {
    .block_comment = std::pair<W, W>{"{-", "-}"},
    .keywords = HASKELL_kw,
    .types = HASKELL_ty,
    .constants = HASKELL_co,
    .line_comments = HASKELL_lc,
    .quotes = U"\"'",
    .ident_extra = U"'",
    .capitalized_types = true,
};

// `$` may start a word, so `$HOME` is one word and `$if` is not the keyword `if`.
const SyntaxDescriptor SHELL = {
    .keywords = SHELL_kw,
    .types = SHELL_ty,
    .constants = SHELL_co,
    .line_comments = SHELL_lc,
    .quotes = U"\"'",
    .ident_start_extra = U"$",
};

// In standard SQL single quotes delimit strings and double quotes delimit identifiers; this
// descriptor puts both in the same set, so the two are not told apart.
const SyntaxDescriptor SQL = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .keywords = SQL_kw,
    .types = SQL_ty,
    .constants = SQL_co,
    .line_comments = SQL_lc,
    .quotes = U"'\"",
    .ignore_case = true,
};

const SyntaxDescriptor RHAI = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .keywords = RHAI_kw,
    .types = RHAI_ty,
    .constants = RHAI_co,
    .line_comments = RHAI_lc,
    .quotes = U"\"'",
};

const SyntaxDescriptor CSHARP = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .keywords = CSHARP_kw,
    .types = CSHARP_ty,
    .constants = CSHARP_co,
    .line_comments = CSHARP_lc,
    .quotes = U"\"'",
    .capitalized_types = true,
};

const SyntaxDescriptor SCALA = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .keywords = SCALA_kw,
    .types = SCALA_ty,
    .constants = SCALA_co,
    .line_comments = SCALA_lc,
    .quotes = U"\"'",
    .decorator_prefixes = U"@",
    .triple_quotes = true,
    .capitalized_types = true,
};

const SyntaxDescriptor DART = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .keywords = DART_kw,
    .types = DART_ty,
    .constants = DART_co,
    .line_comments = DART_lc,
    .quotes = U"\"'",
    .decorator_prefixes = U"@",
    .triple_quotes = true,
    .capitalized_types = true,
};

// The built-in names in NIM_ty all start in lower case, so capitalized_types could not stand in
// for the list; it is there for user types, which start with a capital by convention.
const SyntaxDescriptor NIM = {
    .block_comment = std::pair<W, W>{"#[", "]#"},
    .keywords = NIM_kw,
    .types = NIM_ty,
    .constants = NIM_co,
    .line_comments = NIM_lc,
    .quotes = U"\"'",
    .triple_quotes = true,
    .capitalized_types = true,
};

// `?` and `!` may end a function name, as in `empty?` and `fetch!`. `@` begins a module attribute
// such as `@doc`, and tripled quotes delimit the heredocs that often follow it.
const SyntaxDescriptor ELIXIR = {
    .keywords = ELIXIR_kw,
    .types = ELIXIR_ty,
    .constants = ELIXIR_co,
    .line_comments = ELIXIR_lc,
    .quotes = U"\"'",
    .ident_extra = U"?!",
    .decorator_prefixes = U"@",
    .triple_quotes = true,
    .capitalized_types = true,
};

// Single quotes delimit quoted atoms, such as `'hello world'`, and not characters, which Erlang
// writes as `$a`.
const SyntaxDescriptor ERLANG = {
    .keywords = ERLANG_kw,
    .types = ERLANG_ty,
    .constants = ERLANG_co,
    .line_comments = ERLANG_lc,
    .quotes = U"\"'",
    .capitalized_types = true,
};

// The single quote is missing from quotes because in Clojure it quotes the next form and has no
// closing partner, as in `'(1 2)`. `:` starts keywords such as `:name`.
const SyntaxDescriptor CLOJURE = {
    .keywords = CLOJURE_kw,
    .constants = CLOJURE_co,
    .line_comments = CLOJURE_lc,
    .quotes = U"\"",
    .ident_extra = U"-?!*+/><=",
    .ident_start_extra = U":",
};

// A dot is an ordinary name character in R, so `data.frame` and `is.na` are single words. Without
// it a name such as `next.value` would yield the keyword `next`.
const SyntaxDescriptor ERRE = {
    .keywords = ERRE_kw,
    .types = ERRE_ty,
    .constants = ERRE_co,
    .line_comments = ERRE_lc,
    .quotes = U"\"'",
    .ident_extra = U".",
};

// The sigils `$`, `@` and `%` mark scalars, arrays and hashes. They are start characters, so
// `$next` is not the keyword `next`.
const SyntaxDescriptor PERL = {
    .keywords = PERL_kw,
    .types = PERL_ty,
    .constants = PERL_co,
    .line_comments = PERL_lc,
    .quotes = U"\"'",
    .ident_start_extra = U"$@%",
};

// The opener `#=` begins with the line marker `#`, so it has to be tried first. By convention `!`
// ends the names of functions that modify their arguments, such as `push!`.
const SyntaxDescriptor JULIA = {
    .block_comment = std::pair<W, W>{"#=", "=#"},
    .keywords = JULIA_kw,
    .types = JULIA_ty,
    .constants = JULIA_co,
    .line_comments = JULIA_lc,
    .quotes = U"\"'",
    .ident_extra = U"!",
    .triple_quotes = true,
    .capitalized_types = true,
};

// OCaml has no line comments, only the `(* *)` pair. The single quote is left out of quotes since
// type variables such as `'a` use it without a partner, but names such as `x'` need it in
// ident_extra.
const SyntaxDescriptor OCAML = {
    .block_comment = std::pair<W, W>{"(*", "*)"},
    .keywords = OCAML_kw,
    .types = OCAML_ty,
    .constants = OCAML_co,
    .quotes = U"\"",
    .ident_extra = U"'",
    .capitalized_types = true,
};

// Emacs Lisp names may contain operator characters, so `save-excursion` is one word. As in
// CLOJURE, the single quote has no closing partner and is not a string quote.
const SyntaxDescriptor ELISP = {
    .keywords = ELISP_kw,
    .constants = ELISP_co,
    .line_comments = ELISP_lc,
    .quotes = U"\"",
    .ident_extra = U"-?!*+/><=",
};

// `:` joins a scope to its name, as in `g:count`, and `#` joins an autoload path, as in
// `plugin#run`. `&` starts an option and `$` an environment variable. `#` is also a comment
// marker, so its meaning depends on whether a word has already begun.
const SyntaxDescriptor VIMSCRIPT = {
    .keywords = VIMSCRIPT_kw,
    .types = VIMSCRIPT_ty,
    .constants = VIMSCRIPT_co,
    .line_comments = VIMSCRIPT_lc,
    .quotes = U"'",
    .ident_extra = U":#",
    .ident_start_extra = U"&$",
};

// No constants are given. `%` starts a register in one common x86 syntax, as in `%rax`, and `.`
// starts a directive or local label, as in `.text`.
const SyntaxDescriptor ASM = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .keywords = ASM_kw,
    .types = ASM_ty,
    .line_comments = ASM_lc,
    .quotes = U"\"'",
    .ident_start_extra = U"%.",
};

// Command names join a verb and a noun with a dash, as in `Get-Item`, so `-` continues a word.
// ignore_case is needed because the language does not distinguish case: `ForEach` and `foreach`
// are the same.
const SyntaxDescriptor POWERSHELL = {
    .block_comment = std::pair<W, W>{"<#", "#>"},
    .keywords = POWERSHELL_kw,
    .types = POWERSHELL_ty,
    .constants = POWERSHELL_co,
    .line_comments = POWERSHELL_lc,
    .quotes = U"\"'",
    .ident_extra = U"-",
    .ident_start_extra = U"$",
    .ignore_case = true,
};

// `%` starts variables such as `%PATH%` and arguments such as `%1`. Double quotes are the ones
// that group a path with spaces.
const SyntaxDescriptor BATCH = {
    .keywords = BATCH_kw,
    .constants = BATCH_co,
    .line_comments = BATCH_lc,
    .quotes = U"\"",
    .ident_start_extra = U"%",
    .ignore_case = true,
};

// `.` starts special targets such as `.PHONY`, and `$` and `@` together form `$@`, the name of the
// current target. Types and constants are omitted, as a makefile has text values only.
const SyntaxDescriptor MAKE = {
    .keywords = MAKE_kw,
    .line_comments = MAKE_lc,
    .quotes = U"\"'",
    .ident_extra = U"-",
    .ident_start_extra = U"$.@",
};

// Command names ignore case in CMake, so `ADD_LIBRARY` and `add_library` are the same call. The
// single quote is left out because CMake does not treat it as a quote, and a lone apostrophe must
// not open a string.
const SyntaxDescriptor CMAKE = {
    .keywords = CMAKE_kw,
    .types = CMAKE_ty,
    .constants = CMAKE_co,
    .line_comments = CMAKE_lc,
    .quotes = U"\"",
    .ident_start_extra = U"$",
    .ignore_case = true,
};

const SyntaxDescriptor DOCKERFILE = {
    .keywords = DOCKERFILE_kw,
    .line_comments = DOCKERFILE_lc,
    .quotes = U"\"'",
    .ident_start_extra = U"$",
    .ignore_case = true,
};

// A dash is legal inside a Nix name, so `with-deps` is one word and not the keyword `with`
// followed by a subtraction. A prime may also be part of a name, as in `foldl'`.
const SyntaxDescriptor NIX = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .keywords = NIX_kw,
    .constants = NIX_co,
    .line_comments = NIX_lc,
    .quotes = U"\"'",
    .ident_extra = U"-'",
};

// Dashes are legal in HCL names, so `data-bucket` is one word and does not contain the keyword
// `data`.
const SyntaxDescriptor HCL = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .keywords = HCL_kw,
    .types = HCL_ty,
    .constants = HCL_co,
    .line_comments = HCL_lc,
    .quotes = U"\"'",
    .ident_extra = U"-",
};

// Message and enum names start with a capital by convention, which is what capitalized_types is
// for; the scalar names in PROTO_ty are all lower case and must be listed.
const SyntaxDescriptor PROTO = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .keywords = PROTO_kw,
    .types = PROTO_ty,
    .constants = PROTO_co,
    .line_comments = PROTO_lc,
    .quotes = U"\"'",
    .capitalized_types = true,
};

// `@` begins a directive such as `@deprecated`. Tripled double quotes delimit block strings, used
// for descriptions. GraphQL has `#` comments only, so there is no block pair.
const SyntaxDescriptor GRAPHQL = {
    .keywords = GRAPHQL_kw,
    .types = GRAPHQL_ty,
    .constants = GRAPHQL_co,
    .line_comments = GRAPHQL_lc,
    .quotes = U"\"",
    .decorator_prefixes = U"@",
    .triple_quotes = true,
    .capitalized_types = true,
};

// No quotes are set: in TeX text the apostrophe is punctuation, as in `don't`, and treating it as
// an opening quote would swallow the prose after it. The backslash is a start character so that a
// command such as `\item` stays whole.
const SyntaxDescriptor TEX = {
    .keywords = TEX_kw,
    .line_comments = TEX_lc,
    .ident_start_extra = U"\\",
};

const SyntaxDescriptor GROOVY = {
    .block_comment = std::pair<W, W>{"/*", "*/"},
    .keywords = GROOVY_kw,
    .types = GROOVY_ty,
    .constants = GROOVY_co,
    .line_comments = GROOVY_lc,
    .quotes = U"\"'",
    .decorator_prefixes = U"@",
    .triple_quotes = true,
    .capitalized_types = true,
};

// `@` starts instance variables such as `@name`; `?` and `!` end method names such as `nil?`.
// Crystal has no block comments, so that field is omitted.
const SyntaxDescriptor CRYSTAL = {
    .keywords = CRYSTAL_kw,
    .types = CRYSTAL_ty,
    .constants = CRYSTAL_co,
    .line_comments = CRYSTAL_lc,
    .quotes = U"\"'",
    .ident_extra = U"?!",
    .ident_start_extra = U"@",
    .capitalized_types = true,
};

}  // namespace quorvel_widget_text_editor_core::sintaxis
