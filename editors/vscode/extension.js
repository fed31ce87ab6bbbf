// SPDX-License-Identifier: MIT
// The VS Code side of tv2bk-lsp: starts the server over standard input and output for the
// documents of the language "tavimo" and shows the server's conversion preview of a source.
// Everything the editor shows besides the preview (diagnostics, navigation, completion, rename,
// quick fixes) comes from the server through the language client.
'use strict';

const vscode = require('vscode');
const {LanguageClient, TransportKind} = require('vscode-languageclient/node');

const kLanguageId = 'tavimo';
const kSection = 'tv2bk';
const kDefaultServer = 'tv2bk-lsp';
// The server's own command, reached through workspace/executeCommand; the editor command that
// calls it has another name, since the client registers the server's commands under theirs.
const kServerPreviewCommand = 'tv2bk.preview';
const kPreviewScheme = 'tv2bk-preview';

let client;

function serverOptions() {
  const configured = vscode.workspace.getConfiguration(kSection).get('server.path', '');
  // TransportKind.stdio makes the client pass --stdio, which the server accepts.
  return {command: configured || kDefaultServer, transport: TransportKind.stdio};
}

function initializationOptions() {
  const config = vscode.workspace.getConfiguration(kSection);
  return {encoding: config.get('encoding'), eol: config.get('eol')};
}

function startClient(context) {
  client = new LanguageClient(kSection, 'tv2bk-lsp', serverOptions(), {
    documentSelector: [
      {scheme: 'file', language: kLanguageId},
      {scheme: 'untitled', language: kLanguageId},
    ],
    initializationOptions: initializationOptions(),
    synchronize: {configurationSection: kSection},
  });
  context.subscriptions.push(client);
  return client.start();
}

// The preview's text: the server answers {text}, the converted bytes with each byte shown as its
// code page 437 glyph, the way the help viewer shows them.
async function previewText(sourceUri) {
  const result = await client.sendRequest('workspace/executeCommand', {
    command: kServerPreviewCommand,
    arguments: [sourceUri],
  });
  if (result && typeof result.text === 'string') return result.text;
  throw new Error('tv2bk-lsp sent no preview');
}

// A read-only document per source, tv2bk-preview:<path>?<source uri>, asked again of the server
// each time the editor opens it.
const previewProvider = {
  provideTextDocumentContent(uri) {
    return previewText(uri.query);
  },
};

async function showPreview() {
  const editor = vscode.window.activeTextEditor;
  if (!editor || editor.document.languageId !== kLanguageId) {
    vscode.window.showInformationMessage('Open a Tavimo help source to preview its conversion.');
    return;
  }
  const source = editor.document.uri;
  const uri = vscode.Uri.from({
    scheme: kPreviewScheme,
    path: source.path.replace(/\.tav$/i, '') + '.hlp',
    query: source.toString(),
  });
  try {
    const doc = await vscode.workspace.openTextDocument(uri);
    await vscode.window.showTextDocument(doc, {viewColumn: vscode.ViewColumn.Beside, preview: true});
  } catch (error) {
    vscode.window.showErrorMessage(`tv2bk preview: ${error.message}`);
  }
}

async function activate(context) {
  context.subscriptions.push(
      vscode.workspace.registerTextDocumentContentProvider(kPreviewScheme, previewProvider),
      vscode.commands.registerCommand('tv2bk.showPreview', showPreview),
      vscode.commands.registerCommand('tv2bk.restartServer', async () => {
        if (client) await client.stop();
        await startClient(context);
      }),
      // A new server program takes effect at once rather than at the next start of the editor.
      vscode.workspace.onDidChangeConfiguration(async (event) => {
        if (!event.affectsConfiguration(`${kSection}.server.path`)) return;
        if (client) await client.stop();
        await startClient(context);
      }));
  await startClient(context);
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = {activate, deactivate};
