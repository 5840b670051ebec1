type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Char;
  G1: Integer;
  G2: Char;
  G3: TRec;
  G4: Variant = 'v';
  G5: Variant = 'v';
  G6: string;
  G7: TArr;
  G8: Boolean;
begin
  try
    Print(G5);
    G1 := G1;
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
