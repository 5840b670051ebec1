type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: TRec;
  G1: Variant = 'v';
  G2: Boolean;
  G3: Integer;
  G4: string;
function R0(P5: Boolean; const P6: TRec; const P7: TDyn; P8: Char): Integer;
begin
  Print(255);
  Exit((G0.N * P6.N));
end;
begin
  try
    G4 := G4 + Chr((G3 mod G3));
    try
      Print((G0.S + #65535));
    except
      on E10: EInvalidOp do
        Print(((E10.ClassName + ': ') + E10.Message));
    end;
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
