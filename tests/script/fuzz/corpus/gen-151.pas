type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Variant = 'v';
  G1: TArr;
  G2: Int64;
  G3: TSet;
  G4: TSet;
  G5: Integer;
  G6: string;
  G7: TDyn;
  G8: Boolean;
function R0(P9: Integer): Integer;
var
  L11: Char;
begin
  if (P9 <= 0) then
    Exit(7);
  SetLength(G7, (G5 and 3));
end;
begin
  try
    Include(G4, 15);
    Print(((G5 + (-7.75)) - (-0.25)));
    SetLength(G7, (G5 and 3));
    Print(G6);
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
