// Checks PowerShell scripts for syntax errors with the tree-sitter PowerShell
// grammar: node powershell_syntax.cjs MODULES_DIR FILE...
// Prints each error or missing node with its line and column; exits 1 on any.
const path = require('path');
const fs = require('fs');

async function main() {
  const [modules, ...files] = process.argv.slice(2);
  const { Parser, Language } = require(path.join(modules, 'web-tree-sitter', 'web-tree-sitter.cjs'));
  await Parser.init();
  const grammar = path.join(modules, 'tree-sitter-powershell', 'tree-sitter-powershell.wasm');
  const parser = new Parser();
  parser.setLanguage(await Language.load(grammar));
  let failed = false;
  for (const file of files) {
    const tree = parser.parse(fs.readFileSync(file, 'utf8'));
    const walk = (node) => {
      if (node.isError || node.isMissing) {
        failed = true;
        const at = node.startPosition;
        console.log(`${file}:${at.row + 1}:${at.column + 1}: ${node.isMissing ? 'missing ' + node.type : 'syntax error'}: ${node.text.slice(0, 60)}`);
        return;
      }
      if (node.hasError) for (const child of node.children) walk(child);
    };
    walk(tree.rootNode);
  }
  process.exit(failed ? 1 : 0);
}

main().catch((e) => { console.error(String(e)); process.exit(2); });
