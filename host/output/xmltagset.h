// The host's XML tagset writer: documents built node by node (tag, attributes, text pieces, a
// note, children) and rendered by libxml2's text writer with the encoding declaration, two-space
// indentation and every name and text escaped. A document handed to output delivery's XMLDOC
// request is rendered into the text sink given when the document was made.
#pragma once

#include <string>

#include "zav/rt_out.h"

namespace zavh::xml {

using Writer = ZBXML;    // one writer object: owns its documents' nodes
using Node = ZBXNODE;    // one element node

// A new writer object (freed by bxmlFree); null when no memory.
Writer* bxmlNew();
void bxmlFree(Writer* w);
// A new document whose root element is named name; its rendering goes to sink(ctx, ...) when
// the document is delivered. 0, or -1 for a bad argument.
int bxmlDocNew(Writer* w, Node** root, const char* name, int len, ZBXSINK sink, void* ctx);
// A new node under parent (attached later by bxmlChildAdd).
int bxmlNodeNew(Writer* w, Node* parent, Node** node);
int bxmlTagSet(Writer* w, Node* parent, Node* node, const char* name, int len);
int bxmlAttrAdd(Writer* w, Node* parent, Node* node, const char* name, int nlen, const char* value, int vlen);
// Append a piece of the element's text content.
int bxmlValueAdd(Writer* w, Node* parent, Node* node, const char* text, int len);
// Attach a note to the element (rendered as a comment before its children).
int bxmlTextSet(Writer* w, Node* parent, Node* node, const char* text, int len);
int bxmlChildAdd(Writer* w, Node* node, Node* child);
// Render the document that node belongs to: 0, or -1 when the XML writer failed.
int bxmlRender(const Node* node, std::string* out);
// The operations table of the routine sub-table.
const ZBXMLOPS* bxmlOps();
// Deliver the document of node into its sink (the XMLDOC request's writer).
int bxmlDeliver(void* node);

}  // namespace zavh::xml
